// Decoding what a terminal sends into the key codes of a PC keyboard: a
// character code, or 0 followed by a scan code for an extended key. Mouse
// reports in the same stream come out separately, as button changes.
#pragma once

#include <cstdint>
#include <vector>

namespace platform {

// How long a lone Esc waits for the rest of a sequence (an Alt key or a
// function key) before it counts as the Esc key itself.
constexpr int EscapeDelayMilliseconds = 25;
// How long a sequence already under way (ESC [ ..., a UTF-8 character) waits
// for its remaining bytes before it is dropped. Terminals send a whole
// sequence in one write, but a slow link may split it.
constexpr int SequenceDelayMilliseconds = 250;

// One mouse report: the cell under the pointer (0-based) and the buttons
// held after it (bit 0 left, 1 right, 2 middle).
struct MouseReport {
  int column, row, buttons;
  bool operator==(const MouseReport& o) const {
    return column == o.column && row == o.row && buttons == o.buttons;
  }
};

class KeyDecoder {
 public:
  // Feeds one byte from the terminal; decoded keys are appended to keys,
  // mouse reports to mice (dropped when mice is null).
  void Feed(uint8_t byte, std::vector<uint8_t>& keys, std::vector<MouseReport>* mice = nullptr);
  // True while the bytes seen so far can still grow into a longer sequence.
  bool Pending() const { return length_ > 0 || utf8Left_ > 0; }
  // How long, after the last byte, what is pending may wait for more.
  int PendingDelayMilliseconds() const;
  // No byte followed within the delay: a lone Esc is the Esc key, Esc O is
  // Alt-O, Esc [ is Alt-[; anything longer is an incomplete sequence and is
  // dropped; the bytes of an unfinished UTF-8 character are meta bytes (Alt
  // keys).
  void Flush(std::vector<uint8_t>& keys);
  // Whether the terminal sends Alt as an ESC prefix, as far as it has said:
  // its answer to the query of xterm's mode for that (DECRPM, "ESC [ ? 1036
  // ; Ps $ y") sets it, false until one comes. While it holds, the letters
  // with the top bit are the letters typed, not Alt keys.
  bool AltSendsEscape() const { return altSendsEscape_; }
  void SetAltSendsEscape(bool on) { altSendsEscape_ = on; }

 private:
  void FeedUtf8(uint8_t byte, std::vector<uint8_t>& keys);
  void UnfinishedUtf8(std::vector<uint8_t>& keys);
  void FinishEscape(std::vector<uint8_t>& keys, std::vector<MouseReport>* mice);
  void FinishX10Mouse(std::vector<MouseReport>* mice);

  uint8_t bytes_[32];
  int length_ = 0;      // bytes of the escape sequence so far, ESC included
  bool overflow_ = false;  // the sequence outgrew bytes_: it is swallowed
  int x10Left_ = 0;     // raw bytes still owed by an X10 mouse report
  char32_t utf8Value_ = 0;
  int utf8Left_ = 0;    // continuation bytes still owed
  int utf8Length_ = 0;
  uint8_t utf8Bytes_[4];  // the character's bytes so far
  int utf8Count_ = 0;
  bool altUtf8_ = false;  // Esc before a non-ASCII character: swallow it
  int mouseButtons_ = 0;
  bool altSendsEscape_ = false;
};

}  // namespace platform
