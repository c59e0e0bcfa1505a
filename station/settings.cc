// The settings file and the command line, put together at start, and the
// transmit speed written back at exit.
#include "station/settings.h"

#include "core/operator_station.h"
#include "core/station_state.h"
#include "transmitter/keyer.h"

static SettingsFile loaded;
static std::optional<int> startWordsPerMinute;

bool LoadStationSettings(const StationOptions& options, std::string& error) {
  return LoadStationSettings(options, SettingsFilePlaces(), error);
}

bool LoadStationSettings(const StationOptions& options, const std::vector<std::string>& places, std::string& error) {
  if (!ReadSettingsFile(places, loaded, error)) return false;
  StationSettings settings = MergeSettings(loaded.settings, options.settings);
  operatorStation = OperatorStation{settings.call.value_or(""), settings.name.value_or(""),
                                    settings.grid.value_or(""), settings.power.value_or("")};
  startWordsPerMinute = settings.wpm;
  return true;
}

void ApplyStartWordsPerMinute() {
  if (startWordsPerMinute) SetTransmitWordsPerMinute(*startWordsPerMinute);
}

bool SaveTransmitSpeed(std::string& error) {
  std::optional<int> saved = loaded.settings.wpm;
  if (!saved && StartSpeedInForce()) return true;
  // The file keeps what the speed command takes, 4 to 60 (the fastest
  // station speeds key at 62.5).
  int wpm = std::clamp(TransmitWordsPerMinute(), 4, 60);
  if (saved == wpm || loaded.path.empty()) return true;
  // The file's wpm keys at the station speed nearest to it, which rounds to
  // another whole wpm at either end (4 keys at 9): while that speed is in
  // force the file already says it.
  if (saved && !StartSpeedInForce() && station.txSpeed == SpeedForWordsPerMinute(*saved) &&
      station.dotTicks == TimingForSpeed(station.txSpeed).dotTicks)
    return true;
  if (!SaveWordsPerMinute(loaded.path, wpm, error)) return false;
  loaded.settings.wpm = wpm;
  loaded.found = true;
  return true;
}

const SettingsFile& LoadedSettingsFile() { return loaded; }
