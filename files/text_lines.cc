/*
 * Steps through the bytes with a position kept between calls, consuming each line's end and
 * dropping characters past maxLength.
 */
#include "files/text_lines.h"

int TextLines::Next(uint8_t* text, int maxLength) {
  int length = 0;
  while (!AtEnd()) {
    uint8_t byte = data_[position_++];
    if (byte == '\n') break;
    if (byte == '\r') {
      if (!AtEnd() && data_[position_] == '\n') position_++;
      break;
    }
    if (length < maxLength) text[length++] = byte;
  }
  return length;
}
