// Network requests into the station, in the tick.
//
// Text goes into the queue as far as there is room (the rest waits in the
// mailbox), each character echoed in the TRANSMIT window; a text whose
// sender waits for a reply is followed by a reply mark. The marks in the
// queue and the reply slots they stand for are kept in the same order, so
// a mark that leaves the queue unkeyed (Esc, a buffer sent over it) is
// answered "break".
#include "transmitter/network_send.h"

#include "core/queue_codes.h"
#include "core/start_values.h"
#include "core/station_state.h"
#include "core/watched_state.h"
#include "netkey/netkey.h"
#include "platform/platform.h"
#include "transmitter/keyer.h"
#include "transmitter/transmit_mode.h"

constexpr int QueueCapacity = 255;
constexpr int ItemsPerTick = 16;

static int textTaken = 0;  // characters of the front item already queued
static int16_t replySlots[NetQueuedReplies];  // slots of the marks in the queue, oldest first
static_assert(QueueCapacity <= NetQueuedReplies, "a slot for every mark the queue can hold");
static int replyFirst = 0, replyCount = 0;
static bool doneTold = false;  // the foreground was told all is sent
static bool dropWaitingText = false;
static const WatchTickState networkSendWatch{
    {"the network send's textTaken", &textTaken, sizeof textTaken},
    {"the network send's replySlots", replySlots, sizeof replySlots},
    {"the network send's replyFirst", &replyFirst, sizeof replyFirst},
    {"the network send's replyCount", &replyCount, sizeof replyCount},
    {"the network send's doneTold", &doneTold, sizeof doneTold},
    {"the network send's dropWaitingText", &dropWaitingText, sizeof dropWaitingText}};

static void PushReply(int16_t slot) {
  if (replyCount == static_cast<int>(sizeof replySlots / sizeof replySlots[0])) {
    FinishNetReply(slot, false);
    return;
  }
  replySlots[(replyFirst + replyCount) % (sizeof replySlots / sizeof replySlots[0])] = slot;
  replyCount++;
}

static int16_t PopReply() {
  int16_t slot = replySlots[replyFirst];
  replyFirst = (replyFirst + 1) % static_cast<int>(sizeof replySlots / sizeof replySlots[0]);
  replyCount--;
  return slot;
}

void NetworkReplyMarkKeyed() {
  if (replyCount > 0) FinishNetReply(PopReply(), true);
}

// Marks that left the queue without being keyed.
static void BreakLostReplies() {
  int marks = 0;
  for (int i = 1; i <= station.txQueue.length; i++)
    if (station.txQueue.At(i) == QueueReplyMark) marks++;
  while (replyCount > marks) FinishNetReply(PopReply(), false);
}

// What the TRANSMIT window shows for a queue character.
static uint8_t EchoOf(uint8_t ch) {
  switch (ch) {
    case QueueSpeedUp: return '+';
    case QueueSpeedDown: return '-';
    case QueueHalfSpace: return '~';
    default: return ch;
  }
}

// True when the whole item is in the queue.
static bool TakeText(const NetItem& item) {
  if (station.operatingMode != ModeTransmit || station.viewOpen || station.txWindowCovered) return false;
  BoundedText<255>& queue = station.txQueue;
  while (textTaken < item.textLength && queue.length < QueueCapacity) {
    uint8_t ch = item.text[textTaken];
    if (ch == QueueNetworkSign) {
      // The code and its character go in together; the window shows the
      // character.
      if (textTaken + 1 >= item.textLength) {
        textTaken++;  // no character after it: nothing to key
        continue;
      }
      if (QueueCapacity - queue.length < 2) break;
      queue.Append(ch);
      ch = item.text[++textTaken];
    }
    textTaken++;
    queue.Append(ch);
    EchoTransmitted(EchoOf(ch));
  }
  if (textTaken < item.textLength) {
    station.txNetworkHeld = queue.length;
    return false;
  }
  int replies = (item.replySlots[0] >= 0) + (item.replySlots[1] >= 0);
  if (QueueCapacity - queue.length < replies) {
    station.txNetworkHeld = queue.length;
    return false;
  }
  for (int16_t slot : item.replySlots) {
    if (slot < 0) continue;
    queue.Append(QueueReplyMark);
    PushReply(slot);
  }
  station.txNetworkHeld = queue.length;
  return true;
}

static void ApplySetting(const NetItem& item) {
  switch (item.kind) {
    case NetKind::Speed:
      SetTransmitWordsPerMinute(item.value);
      PostForegroundEvent();
      break;
    case NetKind::Tone:
      station.sidetoneHertz = static_cast<int16_t>(item.value);
      break;
    case NetKind::Volume:
      station.sidetoneVolume = static_cast<uint8_t>(item.value);
      SoundVolume(item.value);
      break;
    case NetKind::Weight:
      station.keyerWeight = static_cast<int8_t>(item.value);
      break;
    case NetKind::Tune:
      StartTune(item.value);
      break;
    case NetKind::Reset:
      SetStartSpeed();
      station.sidetoneHertz = StartSidetoneHertz;
      station.sidetoneVolume = StartSidetoneVolume;
      SoundVolume(StartSidetoneVolume);
      station.keyerWeight = 0;
      station.networkLeadTicks = 0;
      PostForegroundEvent();
      break;
    case NetKind::Ptt:
      RequestPtt(item.value != 0);
      break;
    case NetKind::PttLead:
      station.networkLeadTicks = static_cast<uint16_t>(TicksForMilliseconds(item.value));
      break;
    default:
      break;
  }
}

static void DropText(const NetItem& item) {
  for (int16_t slot : item.replySlots)
    if (slot >= 0) FinishNetReply(slot, false);
}

void DropWaitingNetworkText() { dropWaitingText = true; }

// Nothing from the network waits and nothing of it is in the queue or the
// transmit mode: NetworkTick would change nothing but doneTold, to false.
static bool NetworkQuiet() {
  return replyCount == 0 && !dropWaitingText && !station.txOpenedByNetwork && !NetAbortWaiting() && !PeekNetItem();
}

bool NetworkTickIdle() {
  if (NetworkQuiet()) return !doneTold;
  if (NetAbortWaiting() || dropWaitingText) return false;
  if (replyCount > 0) {
    int marks = 0;
    for (int i = 1; i <= station.txQueue.length; i++)
      if (station.txQueue.At(i) == QueueReplyMark) marks++;
    if (replyCount > marks) return false;
  }
  if (const NetItem* item = PeekNetItem()) {
    // Text waits untouched outside the TRANSMIT window.
    if (item->kind != NetKind::Text ||
        (station.operatingMode == ModeTransmit && !station.viewOpen && !station.txWindowCovered))
      return false;
  }
  bool done = station.txOpenedByNetwork && station.txQueue.Empty() && !NetTextWaiting() && !TuneActive();
  return done == doneTold;
}

void NetworkTick() {
  if (NetworkQuiet()) {  // the common case, on every tick
    doneTold = false;
    return;
  }
  if (TakeNetAbort()) {
    textTaken = 0;
    dropWaitingText = false;
    StopTransmit();
  }
  if (dropWaitingText) {
    dropWaitingText = false;
    while (const NetItem* item = PeekNetItem()) {
      // A tune waiting there is dropped with the text: the operator
      // stopped the keying.
      if (item->kind == NetKind::Text) DropText(*item);
      else if (item->kind != NetKind::Tune) ApplySetting(*item);
      PopNetItem();
    }
    textTaken = 0;
  }
  BreakLostReplies();
  for (int n = 0; n < ItemsPerTick; n++) {
    const NetItem* item = PeekNetItem();
    if (!item) break;
    if (item->kind == NetKind::Text) {
      if (!TakeText(*item)) break;
    } else {
      ApplySetting(*item);
    }
    textTaken = 0;
    PopNetItem();
  }
  // Transmit mode opened for the network closes once all is sent.
  bool done = station.txOpenedByNetwork && station.txQueue.Empty() && !NetTextWaiting() && !TuneActive();
  if (done && !doneTold) PostForegroundEvent();
  doneTold = done;
}
