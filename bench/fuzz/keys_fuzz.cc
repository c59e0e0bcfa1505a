// Fuzz target for the key decoder: the bytes a terminal (or anything
// written to it) may send. The first input byte says where the pauses
// fall (the decoder's Flush); the rest is the stream. Whatever the bytes,
// every extended key comes whole (0 and a scan code), a byte of the stream
// gives at most a few keys, a pause leaves nothing pending, a printable
// character with nothing pending is that character, and mouse reports lie
// on the screen's side of the origin with known buttons. The terminal's
// answer about Alt as an ESC prefix may change what the decoder knows of
// the terminal, and the byte that does so gives no key.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/key_codes.h"
#include "platform/keys.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // Odd: a pause after every n-th byte; even: none until the end.
  unsigned pauseEvery = (data[0] & 1) ? (data[0] >> 1) + 1u : 0u;
  platform::KeyDecoder decoder;
  std::vector<uint8_t> keys;
  std::vector<platform::MouseReport> mice;
  auto checkKeys = [&](size_t from) {
    for (size_t i = from; i < keys.size(); i++) {
      if (keys[i] != KeyExtended) continue;
      if (i + 1 >= keys.size()) std::abort();  // an extended key cut in two
      uint8_t scan = keys[++i];
      if (scan < KeyCtrlAt || scan > KeyAltDel) std::abort();
    }
  };
  for (size_t i = 1; i < size; i++) {
    uint8_t byte = data[i];
    bool idle = !decoder.Pending();
    size_t before = keys.size();
    bool altSendsEscape = decoder.AltSendsEscape();
    decoder.Feed(byte, keys, &mice);
    // At most: the three meta bytes of a UTF-8 character cut short, then
    // the byte itself as Ctrl-@.
    if (keys.size() - before > 8) std::abort();
    if (decoder.AltSendsEscape() != altSendsEscape && keys.size() != before) std::abort();
    if (idle && byte >= 0x20 && byte < 0x7F && (keys.size() != before + 1 || keys.back() != byte)) std::abort();
    checkKeys(before);
    if (decoder.Pending()) {
      int delay = decoder.PendingDelayMilliseconds();
      if (delay != platform::EscapeDelayMilliseconds && delay != platform::SequenceDelayMilliseconds) std::abort();
    }
    if (pauseEvery != 0 && i % pauseEvery == 0) {
      before = keys.size();
      decoder.Flush(keys);
      // At most the three meta bytes of an unfinished UTF-8 character.
      if (decoder.Pending() || keys.size() - before > 6) std::abort();
      checkKeys(before);
    }
  }
  size_t before = keys.size();
  decoder.Flush(keys);
  if (decoder.Pending()) std::abort();
  checkKeys(before);
  for (const platform::MouseReport& m : mice)
    if (m.column < 0 || m.row < 0 || m.buttons < 0 || m.buttons > 7) std::abort();
  return 0;
}
