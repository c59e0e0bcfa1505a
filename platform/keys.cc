// Key decoding: terminal bytes to PC key codes.
#include "platform/keys.h"

namespace platform {

void KeyDecoder::Feed(uint8_t byte, std::vector<uint8_t>& keys) {
  if (length_ == 0 && byte != 27) {
    keys.push_back(byte == 127 ? 8 : byte);
    return;
  }
  if (length_ < static_cast<int>(sizeof bytes_)) bytes_[length_++] = byte;
  if (length_ >= 3 && ((byte >= 0x40 && byte <= 0x7E) || byte == '~')) length_ = 0;
}

void KeyDecoder::Flush(std::vector<uint8_t>& keys) {
  for (int i = 0; i < length_; i++) keys.push_back(bytes_[i]);
  length_ = 0;
}

}  // namespace platform
