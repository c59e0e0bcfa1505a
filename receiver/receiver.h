// A receiver: the sampler, the synchro and the decoder of one receive line,
// with their state, fed samples of the line and telling its consumers what
// it makes of them (core/receive_events.h). It draws nothing itself; the
// screen is one of its consumers.
//
// The station receives with one instance, stationReceiver; any number more
// can run beside it (the offline decoder, tests), each with its own copy.
// Nothing here allocates: a receiver is fed from inside the tick.
#pragma once

#include <cstdint>

#include "core/receive_events.h"
#include "core/start_values.h"
#include "core/station_state.h"

// A receiver's settings and running values, at their start values.
struct ReceiveState {
  // The operator's settings (status line: SPEED, WORDSEP, the synchro).
  int16_t samplePeriod = StartSamplePeriod;      // ticks a sample; the speed shown is 700 / samplePeriod
  uint8_t wordSeparation = StartWordSeparation;  // space samples after which a word gap is told, 3..20
  bool autoSynchro = true;                       // synchro AUTO (true) or MANUAL
  bool fastSynchro = true;                       // AUTO synchro fast ("AUTO F") or slow ("AUTO S")

  // The sampler.
  int32_t rxTickCounter = 0;       // ticks since the last sample
  uint8_t markRun = 0;             // mark samples stored of the current element, at most 3
  uint8_t spaceRun = 0;            // space samples stored of the current gap, at most 3
  uint8_t gapCount = 0;            // space samples since the last mark, up to wordSeparation
  uint8_t elementCount = 1;        // next free index of rxElements
  uint8_t rxElements[35] = {};     // [1..34] samples of the character being received, 1 mark
  bool charDone = false;           // the character has been told; the next mark clears it
  bool wordDone = false;           // the word gap has been told; the next mark clears it

  // The decoder.
  uint8_t correctedElements[35] = {};  // [1..34] the last character's element pattern after correction
  BoundedText<3> decodedText;          // text of the last decoded character

  // The synchro.
  uint8_t synchroCount = 1;         // next index of synchroSamples; 20 when the batch is full
  uint8_t synchroSamples[21] = {};  // [1..20] the batch of samples the synchro measures, 1 mark
};

class Receiver : public ReceiveState {
 public:
  static constexpr int MaxConsumers = 4;

  Receiver() = default;
  // A copy has the same state and consumers; its Consumers() is its own.
  Receiver(const Receiver& other) : ReceiveState(other) { *this = other; }
  Receiver& operator=(const Receiver&) = default;

  // Consumers are told every event from now on, in the order they were
  // added; one already listening stays where it is. False when
  // MaxConsumers are listening already.
  bool Listen(ReceiveEvents* consumer);
  void StopListening(ReceiveEvents* consumer);
  // Back to the start values; the consumers stay.
  void Reset();
  // The consumers as one: whatever is told to it is told to each of them,
  // in order, as the receiver's own events are. Another decoder of the
  // same line (the audio decoder) tells the station's screen and copy
  // through it.
  ReceiveEvents& Consumers() { return relay_; }

  // --- feeding the receiver -----------------------------------------------

  // One tick of the line's clock: counted, and the synchro run on a full
  // batch (AUTO). True when a sample is due: the caller reads the line and
  // gives it to Sample.
  bool CountTick();
  // One sample of the line: true while the tone is heard.
  void Sample(bool mark);
  // A run of the line given by its length rather than read tick by tick:
  // tone (or silence) for `nanoseconds`, after the runs fed before it. Tick
  // k of the line's clock falls k * 4369 / 1193182 s after the first run's
  // start and reads the run containing that instant, a boundary belonging
  // to the later run (as a recording's ticks read it); each tick is counted
  // and sampled as CountTick and Sample do. A source that knows when its
  // line changes (a recording, the tone detector's decisions with their
  // timing) feeds its runs here; a decoder that keeps that timing would
  // take the runs whole instead of sampled. The runs keep a clock of their
  // own, from the start or the last Reset: a receiver is fed by runs or by
  // CountTick and Sample, not both.
  void FeedRun(bool tone, int64_t nanoseconds);

  // --- the synchro and the speed ------------------------------------------

  // Measures the batch and steps samplePeriod (AUTO); then a new batch.
  void RunAutoSynchro();
  void ResetSynchro();
  // The operator's steps (MANUAL), within 5..35: a period at its bound
  // stays. Told as a speed change when it moved.
  void SpeedUp(uint8_t step);
  void SpeedDown(uint8_t step);
  // Home: the start period and a new batch.
  void ResetSpeed();

  // --- the decoder ----------------------------------------------------------

  // The character in rxElements ended: normalized into correctedElements,
  // looked up into decodedText, and told.
  void DecodeCharacter();
  // Its first step: the pattern normalized and told; returns its code.
  MorseCode BuildCode();
  void WriteWordGap();

  // For the tick's planner: whether a sample of a line reading `mark`
  // would change nothing here but rxTickCounter, nor in any consumer (a
  // steady line with its character and word already ended, or a mark past
  // a full buffer).
  bool SampleChangesNothing(bool mark) const;
  // Whether the sampler rests at all: some line level would leave it as
  // it is.
  bool Rests() const;

 private:
  void SampleMark();
  void SampleSpace();
  void EndCharacter();
  void AddSynchroSample(uint8_t value);
  void TellSpeed(SpeedStep step, bool bySynchro, bool changed);

  class Relay final : public ReceiveEvents {
   public:
    explicit Relay(const Receiver& receiver) : r_(receiver) {}
    Relay(const Relay&) = delete;
    Relay& operator=(const Relay&) { return *this; }  // it stays its receiver's
    void Sampled(bool mark, bool shown) override;
    void PatternFound(const uint8_t (&pattern)[35], int count, const CorrectedText& line) override;
    void CharacterDecoded(MorseCode code, const BoundedText<3>& text) override;
    void WordGap() override;
    void SpeedChanged(const SpeedChange& change) override;
    bool QuietSampleChangesNothing() const override;

   private:
    const Receiver& r_;
  };

  ReceiveEvents* consumers_[MaxConsumers] = {};
  int consumerCount_ = 0;
  Relay relay_{*this};
  int64_t runsFed_ = 0;    // nanoseconds of the runs fed so far
  uint64_t runTicks_ = 0;  // ticks of them counted
};

// The station's receiver, on the receive port's line.
extern Receiver stationReceiver;
