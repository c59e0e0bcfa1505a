// Fuzz target for the cwdaemon datagram parser. Whatever the bytes,
// nothing may crash, every text and reply stays within its record, the
// queue gets only characters the station keys or the network's own codes
// (never "%", which would expand a macro, nor a reply mark; a network
// sign's code only before a sign), and every value lies in its range.
#include <cstdlib>
#include <cstring>

#include "core/queue_codes.h"
#include "netkey/protocol.h"

static bool Allowed(uint8_t ch) {
  if ((ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9')) return true;
  if (std::strchr(" ?/,.=", ch) && ch != 0) return true;
  return ch == QueueAr || ch == QueueSk || ch == QueueUnderstood || ch == QueueSpeedUp || ch == QueueSpeedDown ||
         ch == QueueHalfSpace;
}

static void Check(bool ok) {
  if (!ok) std::abort();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static NetRequest request;
  ParseDatagram(data, size, request);
  Check(request.textLength <= MaxRequestText);
  Check(request.replyLength <= MaxReplyBytes);
  // A network sign's code is always followed by a sign it has a pattern
  // for, and those characters come only after it.
  for (int i = 0; i < request.textLength; i++) {
    if (request.text[i] == QueueNetworkSign) {
      Check(i + 1 < request.textLength && std::strchr("(&>:;@$'\"_)", request.text[i + 1]) && request.text[i + 1]);
      i++;
    } else {
      Check(Allowed(request.text[i]));
    }
  }
  if (request.replyLength > 0)
    Check(request.replyLength >= 2 && request.reply[request.replyLength - 2] == '\r' &&
          request.reply[request.replyLength - 1] == '\n');
  switch (request.kind) {
    case NetKind::Text: Check(request.textLength > 0 || request.caret); break;
    case NetKind::Speed: Check(request.value >= 4 && request.value <= 60); break;
    case NetKind::Tone: Check(request.value >= 0 && request.value <= 4000); break;
    case NetKind::PttLead: Check(request.value >= 0 && request.value <= 50); break;
    case NetKind::Ptt: Check(request.value == 0 || request.value == 1); break;
    case NetKind::Volume: Check(request.value >= 0 && request.value <= 100); break;
    case NetKind::Weight: Check(request.value >= -50 && request.value <= 50); break;
    case NetKind::Tune: Check(request.value >= 0 && request.value <= 10); break;
    case NetKind::ReplyRequest: Check(request.replyLength >= 3 && request.reply[0] == 'h'); break;
    default: break;
  }
  if (request.kind != NetKind::Text) Check(request.textLength == 0 && !request.caret);
  return 0;
}
