// The cwdaemon protocol's requests: one UDP datagram is one request, text
// to key or, after an ESC, one setting. Parsing is a pure function of the
// datagram's bytes.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int MaxDatagramBytes = 256;
// Text grows in translation (a sign the keyboard has none for takes two
// codes).
constexpr int MaxRequestText = 2 * MaxDatagramBytes;
constexpr int MaxReplyBytes = MaxDatagramBytes + 3;

enum class NetKind : uint8_t {
  None,          // nothing to do: empty, an escape not handled, a bad argument
  Text,          // text: queue characters
  Reset,         // ESC 0: speed and settings back to their start values
  Speed,         // ESC 2: value words per minute, 4..60
  Tone,          // ESC 3: value sidetone Hz, 0 (silent) .. 4000
  Abort,         // ESC 4: stop sending, empty the queue
  Exit,          // ESC 5: the daemon's exit; a network peer never ends the station
  Weight,        // ESC 7: value weighting, -50..50
  Ptt,           // ESC a: value 1 PTT on, 0 off
  Tune,          // ESC c: value seconds of tune carrier, 0..10; 0 ends one
  PttLead,       // ESC d: value PTT lead in ms, 0..50 (larger values clipped)
  Volume,        // ESC g: value sidetone volume, percent 0..100
  ReplyRequest,  // ESC h: reply with `reply` once the next text from the sender is keyed
};

struct NetRequest {
  NetKind kind = NetKind::None;
  int32_t value = 0;
  // Text: the characters for the transmit queue, upper case, prosigns as
  // the station's codes (core/queue_codes.h).
  uint16_t textLength = 0;
  uint8_t text[MaxRequestText];
  // Text ending in "^": reply once keyed.
  bool caret = false;
  // The reply datagram, CR LF included: for a caret, the text before it;
  // for ESC h, "h" and the text after it.
  uint16_t replyLength = 0;
  uint8_t reply[MaxReplyBytes];
};

// Reads one datagram of count bytes. A longer one than MaxDatagramBytes is
// read as its first MaxDatagramBytes, as cwdaemon reads it: the cut may
// fall inside an escape's argument or a multi-byte character, and what is
// left of them is read as it stands.
void ParseDatagram(const uint8_t* bytes, size_t count, NetRequest& request);
