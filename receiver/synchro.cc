// The speed synchro. Each batch of 19 samples is measured by its mark runs;
// when it holds a run at least twice as long as its shortest one (a dash
// beside a dot), samplePeriod is stepped until that longest run spans four
// samples. The speed shown is 700 div samplePeriod.
#include "receiver/synchro.h"

#include "core/layout.h"
#include "core/screen.h"
#include "core/station_state.h"
#include "platform/platform.h"
#include "tui/speed_readout.h"

namespace {

constexpr uint8_t ArrowUp = 0x18;
constexpr uint8_t ArrowDown = 0x19;
constexpr int LockedRun = 4;

void StatusWindow() { UseArea(StatusArea); }

void WriteSpeed(uint8_t indicator) {
  GotoXY(StatusField(SpeedColumn), 1);
  WriteNumber(700 / station.samplePeriod, 3);
  WriteChar(indicator);
  ShowReceiveWordsPerMinute();
}

}  // namespace

int ReceiveWordsPerMinute(int samplePeriod) {
  if (samplePeriod <= 0) return 0;
  // 1200 ms a dot at 1 WPM; a dot of 4/3 samples of samplePeriod ticks.
  double dotMs = 4.0 / 3.0 * samplePeriod * 1000.0 * TimerDivisor / TimerClock;
  return static_cast<int>(1200.0 / dotMs + 0.5);
}

void ShowReceiveWordsPerMinute() { ShowSpeedInWordsPerMinute(RxWpmColumn, ReceiveWordsPerMinute(station.samplePeriod)); }

void ResetSynchro() {
  for (int p = 1; p <= 20; p++) station.synchroSamples[p] = 0;
  station.synchroCount = 1;
}

void SpeedUp(uint8_t step) {
  if (station.samplePeriod <= 5) return;
  station.samplePeriod = static_cast<int16_t>(station.samplePeriod - step);
  WriteSpeed(ArrowUp);
}

void SpeedDown(uint8_t step) {
  if (station.samplePeriod >= 35) return;
  station.samplePeriod = static_cast<int16_t>(station.samplePeriod + step);
  WriteSpeed(ArrowDown);
}

void RunAutoSynchro() {
  int run = 0, longest = 0, shortest = 20;
  for (int p = 1; p <= 20; p++) {
    if (station.synchroSamples[p] == 1) {
      run++;
    } else {
      if (run > 0 && run < shortest) shortest = run;
      if (run > longest) longest = run;
      run = 0;
    }
  }
  if (longest / shortest > 1) {
    station.operatingMode = ModeIdle;
    StatusWindow();
    if (longest >= 5 && longest <= 20) {
      TextColor(7);
      SpeedDown(static_cast<uint8_t>(station.fastSynchro ? longest - LockedRun : 1));
    } else if (longest >= 1 && longest <= 3) {
      TextColor(7);
      SpeedUp(static_cast<uint8_t>(station.fastSynchro ? LockedRun - longest : 1));
    } else {
      TextColor(15);
      WriteSpeed('!');
    }
    station.operatingMode = ModeReceive;
  }
  ResetSynchro();
}
