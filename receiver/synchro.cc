// The speed synchro. Each batch of 19 samples is measured by its mark runs;
// when it holds a run at least twice as long as its shortest one (a dash
// beside a dot), samplePeriod is stepped until that longest run spans four
// samples. Every verdict and step is told as a speed change.
#include "receiver/synchro.h"

#include "platform/platform.h"
#include "receiver/receiver.h"

namespace {

constexpr int LockedRun = 4;

}  // namespace

int ReceiveWordsPerMinute(int samplePeriod) {
  if (samplePeriod <= 0) return 0;
  // 1200 ms a dot at 1 WPM; a dot of 4/3 samples of samplePeriod ticks.
  double dotMs = 4.0 / 3.0 * samplePeriod * 1000.0 * TimerDivisor / TimerClock;
  return static_cast<int>(1200.0 / dotMs + 0.5);
}

void Receiver::TellSpeed(SpeedStep step, bool bySynchro, bool changed) {
  SpeedChange change{step, bySynchro, changed, samplePeriod, ReceiveWordsPerMinute(samplePeriod)};
  for (int i = 0; i < consumerCount_; i++) consumers_[i]->SpeedChanged(change);
}

void Receiver::ResetSynchro() {
  for (int p = 1; p <= 20; p++) synchroSamples[p] = 0;
  synchroCount = 1;
}

void Receiver::SpeedUp(uint8_t step) {
  if (samplePeriod <= 5) return;
  samplePeriod = static_cast<int16_t>(samplePeriod - step);
  TellSpeed(SpeedStep::Faster, false, true);
}

void Receiver::SpeedDown(uint8_t step) {
  if (samplePeriod >= 35) return;
  samplePeriod = static_cast<int16_t>(samplePeriod + step);
  TellSpeed(SpeedStep::Slower, false, true);
}

void Receiver::ResetSpeed() {
  samplePeriod = StartSamplePeriod;
  ResetSynchro();
  TellSpeed(SpeedStep::Reset, false, true);
}

void Receiver::RunAutoSynchro() {
  int run = 0, longest = 0, shortest = 20;
  for (int p = 1; p <= 20; p++) {
    if (synchroSamples[p] == 1) {
      run++;
    } else {
      if (run > 0 && run < shortest) shortest = run;
      if (run > longest) longest = run;
      run = 0;
    }
  }
  if (longest / shortest > 1) {
    if (longest >= 5 && longest <= 20) {
      bool moves = samplePeriod < 35;
      if (moves) samplePeriod = static_cast<int16_t>(samplePeriod + (fastSynchro ? longest - LockedRun : 1));
      TellSpeed(SpeedStep::Slower, true, moves);
    } else if (longest >= 1 && longest <= 3) {
      bool moves = samplePeriod > 5;
      if (moves) samplePeriod = static_cast<int16_t>(samplePeriod - (fastSynchro ? LockedRun - longest : 1));
      TellSpeed(SpeedStep::Faster, true, moves);
    } else {
      TellSpeed(SpeedStep::Held, true, false);
    }
  }
  ResetSynchro();
}
