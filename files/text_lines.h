// The lines of the station's text files, taken from their bytes: a line
// ends at CR LF, CR alone or LF alone; a Ctrl-Z ends the file; a line is
// cut to the reader's limit as it is taken, the rest of a longer line
// skipped. No I/O: the bytes are the caller's.
#pragma once

#include <cstddef>
#include <cstdint>

class TextLines {
 public:
  TextLines(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  // True when no further line follows: the bytes have ended, or a Ctrl-Z
  // is next.
  bool AtEnd() const { return position_ == size_ || data_[position_] == CtrlZ; }
  // Takes the next line, at most maxLength characters of it, into text;
  // returns their number. At the end it takes nothing and returns 0.
  int Next(uint8_t* text, int maxLength);

 private:
  static constexpr uint8_t CtrlZ = 0x1A;
  const uint8_t* data_;
  size_t size_;
  size_t position_ = 0;
};
