// Reading and applying the station's command-line options.
#include "station/options.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/start_values.h"
#include "core/station_state.h"
#include "logbook/rig.h"
#include "logbook/transcript.h"
#include "platform/platform.h"

namespace {

bool WholeNumber(const std::string& text, long low, long high, long& value) {
  if (text.empty() || text.size() > 9) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  value = std::strtol(text.c_str(), nullptr, 10);
  return value >= low && value <= high;
}

bool ParsePtt(const std::string& value, StationOptions& options, std::string& error) {
  if (value == "none") {
    options.pttRts = false;
    return true;
  }
  size_t start = 0;
  size_t comma = value.find(',');
  if (value.substr(0, comma) != "rts") {
    error = "--ptt takes rts[,lead=MS,tail=MS] or none, not '" + value + "'";
    return false;
  }
  options.pttRts = true;
  while (comma != std::string::npos) {
    start = comma + 1;
    comma = value.find(',', start);
    std::string item = value.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    long n = 0;
    if (item.rfind("lead=", 0) == 0 && WholeNumber(item.substr(5), 0, 500, n)) {
      options.pttLeadMilliseconds = static_cast<int>(n);
    } else if (item.rfind("tail=", 0) == 0 && WholeNumber(item.substr(5), 0, 2000, n)) {
      options.pttTailMilliseconds = static_cast<int>(n);
    } else {
      error = "--ptt: '" + item + "' is not lead=MS (0 to 500) or tail=MS (0 to 2000)";
      return false;
    }
  }
  return true;
}

}  // namespace

bool ParseStationOptions(int& argc, char** argv, StationOptions& options, std::string& error) {
  int kept = 1;
  bool bindGiven = false;
  for (int i = 1; i < argc; i++) {
    std::string arg = argv[i];
    std::string name = arg.substr(0, arg.find('='));
    bool inlineValue = arg.find('=') != std::string::npos;
    std::string value = inlineValue ? arg.substr(arg.find('=') + 1) : "";
    auto takeValue = [&]() {
      if (inlineValue) return true;
      if (i + 1 >= argc) {
        error = name + " needs a value";
        return false;
      }
      value = argv[++i];
      return true;
    };
    long n = 0;
    if (name == "--cwdaemon") {
      options.cwdaemon = true;
      if (inlineValue && !WholeNumber(value, 1, 65535, n)) {
        error = "--cwdaemon=PORT takes a port from 1 to 65535, not '" + value + "'";
        return false;
      }
      if (inlineValue) options.cwdaemonPort = static_cast<int>(n);
    } else if (name == "--cwdaemon-bind") {
      if (!takeValue()) return false;
      options.cwdaemonBind = value;
      bindGiven = true;
    } else if (name == "--ptt") {
      if (!takeValue() || !ParsePtt(value, options, error)) return false;
    } else if (name == "--key") {
      if (!takeValue()) return false;
      if (value != "dtr" && value != "rts") {
        error = "--key takes dtr or rts, not '" + value + "'";
        return false;
      }
      options.keyRts = value == "rts";
    } else if (name == "--max-key-down") {
      if (!takeValue()) return false;
      char* end = nullptr;
      double seconds = std::strtod(value.c_str(), &end);
      if (value.empty() || *end != 0 || !(seconds >= 0.5 && seconds <= 60)) {
        error = "--max-key-down takes seconds from 0.5 to 60, not '" + value + "'";
        return false;
      }
      options.maxKeyDownSeconds = seconds;
    } else if (name == "--transcript" || name == "--rigctld") {
      bool transcript = name == "--transcript";
      std::string& target = transcript ? options.transcript : options.rigctld;
      const char* what = transcript ? "FILE" : "HOST:PORT";
      if (!target.empty()) {
        error = name + " is given twice";
        return false;
      }
      if (!inlineValue && i + 1 < argc) value = argv[++i];
      if (value.empty()) {
        error = name + " needs a " + what + ": " + name + " " + what;
        return false;
      }
      target = value;
    } else if (name == "--call" || name == "--name" || name == "--grid" || name == "--power" || name == "--wpm") {
      if (!takeValue()) return false;
      std::string key = name.substr(2);
      StationSettings& settings = options.settings;
      bool given = key == "call" ? settings.call.has_value()
                   : key == "name" ? settings.name.has_value()
                   : key == "grid" ? settings.grid.has_value()
                   : key == "power" ? settings.power.has_value()
                                    : settings.wpm.has_value();
      if (given) {
        error = name + " is given twice";
        return false;
      }
      std::string reason;
      if (!TakeSetting(key, value, settings, reason)) {
        error = name + ": " + reason;
        return false;
      }
    } else {
      argv[kept++] = argv[i];
    }
  }
  argc = kept;
  argv[argc] = nullptr;
  if (options.keyRts && options.pttRts) {
    error = "with --key rts the key line is RTS, so PTT can only be none";
    return false;
  }
  if (bindGiven && !options.cwdaemon) {
    error = "--cwdaemon-bind needs --cwdaemon";
    return false;
  }
  return true;
}

void ApplyKeyingOptions(const StationOptions& options) {
  station.keyLineBits = options.keyRts ? 2 : 1;
  station.pttOnRts = options.pttRts;
  station.pttLeadTicks = static_cast<uint16_t>(TicksForMilliseconds(options.pttLeadMilliseconds));
  station.pttTailTicks = static_cast<uint16_t>(TicksForMilliseconds(options.pttTailMilliseconds));
  station.maxKeyDownTicks = TicksForMilliseconds(options.maxKeyDownSeconds * 1000);
}

bool CheckLogbookOptions(const StationOptions& options, std::string& error) {
  if (!options.rigctld.empty()) {
    NetworkAddress address;
    std::string reason;
    if (!ResolveNetworkAddress(options.rigctld, address, reason)) {
      error = "--rigctld: " + reason;
      return false;
    }
    UseRigctld(address);
  }
  if (!options.transcript.empty() && !CheckTranscript(options.transcript, error)) return false;
  return true;
}

void OpenStationTranscript(const StationOptions& options) {
  std::string error;
  if (!options.transcript.empty() && !OpenTranscript(options.transcript, error))
    std::fprintf(stderr, "tonekey: %s; no transcript was kept\n", error.c_str());
}
