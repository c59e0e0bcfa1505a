// The cwdaemon protocol's datagrams as the station's requests.
//
// Text: letters (either case), digits and ? / , . = and the space are
// keyed as typed; the prosign characters become the station's signs
// (* AR, < SK, ! SN as "understood", = BT is the station's "="), and the
// signs the station's keyboard has none for are keyed as cwdaemon keys
// them, each one sign: ( KN, & AS, > BK, : ; @ $ ' " _ ) as such (the queue
// carries each as QueueNetworkSign and the character). "+" and "-" step
// the speed by 2 WPM, "~" puts half a letter gap after the character that
// follows it, as cwdaemon does. "^" ends the
// text and asks for a reply. Everything else is dropped, control codes and
// "%" included, so a datagram can neither key a station code directly nor
// expand a macro.
#include "netkey/protocol.h"

#include <cstring>

#include "core/queue_codes.h"

namespace {

constexpr uint8_t Escape = 27;

// The queue characters for one text byte; 0 characters: dropped.
int Translate(uint8_t ch, uint8_t out[2]) {
  if (ch >= 'a' && ch <= 'z') ch = static_cast<uint8_t>(ch - 32);
  if ((ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9')) {
    out[0] = ch;
    return 1;
  }
  auto two = [&](char a, char b) {
    out[0] = static_cast<uint8_t>(a);
    out[1] = static_cast<uint8_t>(b);
    return 2;
  };
  switch (ch) {
    case ' ': case '?': case '/': case ',': case '.': case '=':
      out[0] = ch;
      return 1;
    case '*': out[0] = QueueAr; return 1;
    case '<': out[0] = QueueSk; return 1;
    case '!': out[0] = QueueUnderstood; return 1;
    case '(': case '&': case '>': case ':': case ';': case '@': case '$': case '\'': case '"': case '_': case ')':
      return two(static_cast<char>(QueueNetworkSign), static_cast<char>(ch));
    case '+': out[0] = QueueSpeedUp; return 1;
    case '-': out[0] = QueueSpeedDown; return 1;
    default: return 0;
  }
}

void ParseText(const uint8_t* bytes, size_t count, NetRequest& request) {
  size_t end = 0;
  while (end < count && bytes[end] != '^') end++;
  request.caret = end < count;
  int halfSpaces = 0;  // "~" seen, due after the next character
  auto put = [&](uint8_t ch) {
    if (request.textLength < MaxRequestText) request.text[request.textLength++] = ch;
  };
  for (size_t i = 0; i < end; i++) {
    if (bytes[i] == '~') {
      halfSpaces++;
      continue;
    }
    uint8_t out[2];
    int n = Translate(bytes[i], out);
    for (int k = 0; k < n; k++) put(out[k]);
    bool character = n > 0 && out[0] != QueueSpeedUp && out[0] != QueueSpeedDown;
    for (; character && halfSpaces > 0; halfSpaces--) put(QueueHalfSpace);
  }
  for (; halfSpaces > 0; halfSpaces--) put(QueueHalfSpace);
  if (request.caret) {
    if (end == 0) {
      request.caret = false;
    } else {
      std::memcpy(request.reply, bytes, end);
      request.reply[end] = '\r';
      request.reply[end + 1] = '\n';
      request.replyLength = static_cast<uint16_t>(end + 2);
    }
  }
  request.kind = request.textLength > 0 || request.caret ? NetKind::Text : NetKind::None;
}

bool Blank(uint8_t ch) { return ch == ' ' || (ch >= '\t' && ch <= '\r'); }

// A decimal number as strtol reads it, blanks and line ends before it and
// an optional sign, with nothing but blanks or line ends after it.
bool ParseNumber(const uint8_t* bytes, size_t count, int32_t& value) {
  size_t i = 0;
  while (i < count && Blank(bytes[i])) i++;
  bool negative = false;
  if (i < count && (bytes[i] == '-' || bytes[i] == '+')) negative = bytes[i++] == '-';
  size_t digits = 0;
  int64_t v = 0;
  for (; i < count && bytes[i] >= '0' && bytes[i] <= '9'; i++, digits++)
    if (v < 100000000) v = v * 10 + (bytes[i] - '0');
  for (; i < count; i++)
    if (!Blank(bytes[i])) return false;
  if (digits == 0) return false;
  value = static_cast<int32_t>(negative ? -v : v);
  return true;
}

void ParseEscape(const uint8_t* bytes, size_t count, NetRequest& request) {
  if (count < 2) return;
  const uint8_t* argument = bytes + 2;
  size_t length = count - 2;
  int32_t n = 0;
  bool number = ParseNumber(argument, length, n);
  switch (bytes[1]) {
    case '0': request.kind = NetKind::Reset; break;
    case '2':
      if (number && n >= 4 && n <= 60) request.kind = NetKind::Speed, request.value = n;
      break;
    case '3':
      if (number && n >= 0 && n <= 4000) request.kind = NetKind::Tone, request.value = n;
      break;
    case '4': request.kind = NetKind::Abort; break;
    case '5': request.kind = NetKind::Exit; break;
    case '7':
      if (number && n >= -50 && n <= 50) request.kind = NetKind::Weight, request.value = n;
      break;
    case 'a':
      if (number) request.kind = NetKind::Ptt, request.value = n != 0;
      break;
    case 'c':
      if (number && n >= 0 && n <= 10) request.kind = NetKind::Tune, request.value = n;
      break;
    case 'd':
      if (number && n >= 0) request.kind = NetKind::PttLead, request.value = n > 50 ? 50 : n;
      break;
    case 'g':
      if (number && n >= 0 && n <= 100) request.kind = NetKind::Volume, request.value = n;
      break;
    case 'h':
      request.kind = NetKind::ReplyRequest;
      request.reply[0] = 'h';
      std::memcpy(request.reply + 1, argument, length);
      request.reply[length + 1] = '\r';
      request.reply[length + 2] = '\n';
      request.replyLength = static_cast<uint16_t>(length + 3);
      break;
    default: break;
  }
}

}  // namespace

void ParseDatagram(const uint8_t* bytes, size_t count, NetRequest& request) {
  request.kind = NetKind::None;
  request.value = 0;
  request.textLength = 0;
  request.caret = false;
  request.replyLength = 0;
  if (count > MaxDatagramBytes) count = MaxDatagramBytes;
  // A request ends at its first NUL, as cwdaemon reads it: xlog sends
  // fixed 80-byte datagrams, its text ended by a NUL and followed by
  // whatever its buffer held before.
  const void* nul = std::memchr(bytes, 0, count);
  if (nul != nullptr) count = static_cast<size_t>(static_cast<const uint8_t*>(nul) - bytes);
  if (count == 0) return;
  if (bytes[0] == Escape) ParseEscape(bytes, count, request);
  else ParseText(bytes, count, request);
}
