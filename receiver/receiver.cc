// A receiver's consumers, its start values and its runs; the station's
// receiver. The sampler, the synchro and the decoder are in sampler.cc,
// synchro.cc and decoder.cc.
#include "receiver/receiver.h"

#include "platform/platform.h"

Receiver stationReceiver;

namespace {

// The station's receiver starts afresh with the station record.
void ResetStationReceiver() { stationReceiver.Reset(); }
const bool registered = (AtStationReset(ResetStationReceiver), true);

}  // namespace

bool Receiver::Listen(ReceiveEvents* consumer) {
  for (int i = 0; i < consumerCount_; i++)
    if (consumers_[i] == consumer) return true;
  if (consumerCount_ == MaxConsumers) return false;
  consumers_[consumerCount_++] = consumer;
  return true;
}

void Receiver::StopListening(ReceiveEvents* consumer) {
  int kept = 0;
  for (int i = 0; i < consumerCount_; i++)
    if (consumers_[i] != consumer) consumers_[kept++] = consumers_[i];
  for (int i = kept; i < consumerCount_; i++) consumers_[i] = nullptr;
  consumerCount_ = kept;
}

void Receiver::Reset() {
  static_cast<ReceiveState&>(*this) = ReceiveState{};
  runCarry_ = 0;
}

void Receiver::FeedRun(bool tone, double milliseconds) {
  constexpr double TickMilliseconds = 1000.0 * TimerDivisor / TimerClock;
  if (!(milliseconds > 0)) return;
  runCarry_ += milliseconds / TickMilliseconds;
  // Each tick reads the line as it is at the tick's end: the ticks that end
  // within this run read its level.
  while (runCarry_ >= 1) {
    runCarry_ -= 1;
    if (CountTick()) Sample(tone);
  }
}
