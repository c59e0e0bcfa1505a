// Decoding what a terminal sends into the key codes of a PC keyboard: a
// character code, or 0 followed by a scan code for an extended key.
#pragma once

#include <cstdint>
#include <vector>

namespace platform {

// How long a lone Esc waits for the rest of a sequence (an Alt key or a
// function key) before it counts as the Esc key itself.
constexpr int EscapeDelayMilliseconds = 25;

class KeyDecoder {
 public:
  // Feeds one byte from the terminal; decoded keys are appended to keys.
  void Feed(uint8_t byte, std::vector<uint8_t>& keys);
  // True while the bytes seen so far can still grow into a longer sequence.
  bool Pending() const { return length_ > 0; }
  // No byte followed within the escape delay: what is pending counts as
  // typed.
  void Flush(std::vector<uint8_t>& keys);

 private:
  uint8_t bytes_[64];
  int length_ = 0;
};

}  // namespace platform
