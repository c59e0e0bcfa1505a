// What a receiver tells those who show, keep or check its copy: each
// sample of the line, each character's normalized pattern and its text,
// each word gap and each change of the receive speed. The screen's receive
// windows, the transcript, the offline decoder's copy and the tests are
// consumers of these events.
//
// Events are sent from inside the tick: a consumer must not wait or
// allocate.
#pragma once

#include <cstdint>

#include "core/station_state.h"

// A character's code: its ideal element pattern read as bits, position n
// (a dot one mark position, a dash three, one space position between
// elements) bit n - 1.
using MorseCode = uint32_t;

// What the CORRECTED window gets for a character: for each position of its
// pattern and the space after them, 0xDF for a mark and a blank for a
// space, at most four blanks in a row; then "/   ".
using CorrectedText = BoundedText<38>;

// How the receive speed changed.
enum class SpeedStep : uint8_t {
  Faster,  // a shorter sample period (the arrow up)
  Slower,  // a longer one (the arrow down)
  Held,    // the synchro measured a batch and keeps the period ('!')
  Reset,   // back to the start period (Home)
};

struct SpeedChange {
  SpeedStep step;
  bool bySynchro;        // the AUTO synchro's verdict on a batch; false: the operator's key
  bool changed;          // the sample period moved (false at its bounds, and for Held)
  int16_t samplePeriod;  // the period now
  int wordsPerMinute;    // the receive speed it stands for
};

class ReceiveEvents {
 public:
  // One sample of the line. shown: the sampler took it into the character
  // being received (a mark below a full buffer, a space before the
  // character has ended); the INPUT window echoes those.
  virtual void Sampled(bool mark, bool shown) {
    (void)mark;
    (void)shown;
  }
  // A character has ended: its normalized pattern (positions 1..count) and
  // the CORRECTED window's text for it.
  virtual void PatternFound(const uint8_t (&pattern)[35], int count, const CorrectedText& line) {
    (void)pattern;
    (void)count;
    (void)line;
  }
  // Its code and text (empty for no code at all); right after PatternFound.
  virtual void CharacterDecoded(MorseCode code, const BoundedText<3>& text) {
    (void)code;
    (void)text;
  }
  // Enough space samples after a mark to end a word.
  virtual void WordGap() {}
  virtual void SpeedChanged(const SpeedChange& change) { (void)change; }
  // For the tick's planner: whether a sample that is not shown would leave
  // this consumer exactly as it is.
  virtual bool QuietSampleChangesNothing() const { return true; }

 protected:
  ~ReceiveEvents() = default;
};

// The copy as a stream of text: each decoded character's text and each word
// blank, in the order received, handed to a function.
class ReceivedText final : public ReceiveEvents {
 public:
  using Sink = void (*)(void* context, const uint8_t* text, int count);
  constexpr ReceivedText(Sink sink, void* context) : sink_(sink), context_(context) {}
  void CharacterDecoded(MorseCode, const BoundedText<3>& text) override {
    if (!text.Empty()) sink_(context_, text.chars, text.length);
  }
  void WordGap() override {
    static const uint8_t blank = ' ';
    sink_(context_, &blank, 1);
  }

 private:
  Sink sink_;
  void* context_;
};
