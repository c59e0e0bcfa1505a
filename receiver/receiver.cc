// A receiver's consumers, its start values and its runs; the station's
// receiver. The sampler, the synchro and the decoder are in sampler.cc,
// synchro.cc and decoder.cc.
#include "receiver/receiver.h"

#include "core/watched_state.h"
#include "platform/platform.h"

Receiver stationReceiver;
// Everything of the station's receiver but the tick counter, watched by
// the tick's check: a tick planned as only counting moves nothing else.
#define RECEIVER_FIELD(f) \
  WatchedBlock { "the receiver's " #f, &stationReceiver.f, sizeof stationReceiver.f }
static const WatchTickState receiverWatch{
    RECEIVER_FIELD(samplePeriod),      RECEIVER_FIELD(wordSeparation),    RECEIVER_FIELD(autoSynchro),
    RECEIVER_FIELD(fastSynchro),       RECEIVER_FIELD(markRun),           RECEIVER_FIELD(spaceRun),
    RECEIVER_FIELD(gapCount),          RECEIVER_FIELD(elementCount),      RECEIVER_FIELD(rxElements),
    RECEIVER_FIELD(charDone),          RECEIVER_FIELD(wordDone),          RECEIVER_FIELD(correctedElements),
    RECEIVER_FIELD(decodedText),       RECEIVER_FIELD(synchroCount),      RECEIVER_FIELD(synchroSamples)};
#undef RECEIVER_FIELD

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
  runsFed_ = 0;
  runTicks_ = 0;
}

void Receiver::Relay::Sampled(bool mark, bool shown) {
  for (int i = 0; i < r_.consumerCount_; i++) r_.consumers_[i]->Sampled(mark, shown);
}

void Receiver::Relay::PatternFound(const uint8_t (&pattern)[35], int count, const CorrectedText& line) {
  for (int i = 0; i < r_.consumerCount_; i++) r_.consumers_[i]->PatternFound(pattern, count, line);
}

void Receiver::Relay::CharacterDecoded(MorseCode code, const BoundedText<3>& text) {
  for (int i = 0; i < r_.consumerCount_; i++) r_.consumers_[i]->CharacterDecoded(code, text);
}

void Receiver::Relay::WordGap() {
  for (int i = 0; i < r_.consumerCount_; i++) r_.consumers_[i]->WordGap();
}

void Receiver::Relay::SpeedChanged(const SpeedChange& change) {
  for (int i = 0; i < r_.consumerCount_; i++) r_.consumers_[i]->SpeedChanged(change);
}

bool Receiver::Relay::QuietSampleChangesNothing() const {
  for (int i = 0; i < r_.consumerCount_; i++)
    if (!r_.consumers_[i]->QuietSampleChangesNothing()) return false;
  return true;
}

void Receiver::FeedRun(bool tone, int64_t nanoseconds) {
  if (nanoseconds <= 0) return;
  runsFed_ += nanoseconds;
  // The ticks before the run's end, k * TimerDivisor * 1e9 < end * TimerClock,
  // read its level; a tick on the end reads the next run's.
  using Wide = unsigned __int128;
  const Wide perTick = Wide{TimerDivisor} * 1000000000u;
  const uint64_t before = static_cast<uint64_t>((static_cast<Wide>(runsFed_) * TimerClock - 1) / perTick);
  for (; runTicks_ < before; runTicks_++)
    if (CountTick()) Sample(tone);
}
