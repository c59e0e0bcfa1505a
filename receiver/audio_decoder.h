// The audio decoder: a receiver for a tone heard through the tone detector,
// which keeps the detector's timing instead of sampling its decision as a
// status line. It takes the detector's mixed-down input, one complex sum
// at the tracked pitch per block of about a millisecond, weighs the
// evidence of whole elements against tracked tone and noise levels,
// measures marks and spaces in time, classifies them against element
// lengths it tracks one by one (dot, dash, the gaps between elements,
// letters and words), and decides a character once the evidence after it
// is in. It tells its consumers what it decided as the station's own
// receiver does (core/receive_events.h): the runs it heard as samples at a
// sample period that stands for its speed, each character's pattern and
// text, word gaps and changes of speed. It draws nothing.
//
// Start allocates everything; Feed, Finish and Reset allocate nothing and
// take no lock, so a decoder can be fed from inside the tick. One thread
// feeds a decoder; its consumers are told on that thread.
//
// What it tells, in the station's shapes: the sample period stands for
// its speed as the synchro's does (a dot is 4/3 of a sample,
// ReceiveWordsPerMinute); each decided mark and space is told as that
// many samples (at least one), marks shown, a character's gaps shown up
// to three samples and at most eight told, none while nothing is heard
// after a word gap. A character's end tells its PatternFound (positions as
// the station's decoder makes them) and at once its CharacterDecoded
// (core/morse.h's code and text); a word gap follows its last character.
// SpeedChanged is told by the synchro (bySynchro), Held when the speed is
// first found, Faster or Slower whenever its WPM moves by one; its
// wordsPerMinute is the decoder's own.
// Blocks before the first with pitchMoved set (a detector that has not
// found its pitch yet) are not searched; when none has it set, all are.
#pragma once

#include <cstdint>
#include <memory>

#include "core/receive_events.h"
#include "receiver/audio_block.h"

class AudioDecoder {
 public:
  static constexpr int MaxConsumers = 4;

  AudioDecoder();
  ~AudioDecoder();
  AudioDecoder(const AudioDecoder&) = delete;
  AudioDecoder& operator=(const AudioDecoder&) = delete;

  // Sets up for blocks of blockSeconds (0.0005..0.002), and starts over.
  void Start(double blockSeconds);
  // Consumers are told every event from now on, in the order they were
  // added. False when MaxConsumers listen already.
  bool Listen(ReceiveEvents* consumer);
  void StopListening(ReceiveEvents* consumer);
  // Back to nothing heard, with the settings of Start; the consumers stay.
  void Reset();

  // The next blocks of input, in order.
  void Feed(const AudioBlock* blocks, int count);
  // The input has ended: whatever is pending is decided and told.
  void Finish();

  // The speed the decoder hears now, words a minute (0 before it has
  // heard enough to tell, and while nothing stands out of the noise).
  int WordsPerMinute() const;
  // The longest a decision is held back after its last evidence, seconds:
  // how far the events told may lag the input (seven dots at the speed
  // heard).
  double DecisionDelaySeconds() const;

 private:
  struct State;
  std::unique_ptr<State> s_;
};
