// The listening thread, its rate limit and reply table, and the mailbox.
#include "netkey/netkey.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include "netkey/ring.h"
#include "platform/platform.h"
#include "platform/udp.h"

namespace {

constexpr int ReplySlots = 64;
constexpr int ArmedPeers = 8;
const uint8_t breakReply[] = {'b', 'r', 'e', 'a', 'k', '\r', '\n'};

struct Reply {
  bool used = false;
  UdpPeer peer;
  uint16_t length = 0;
  uint8_t bytes[MaxReplyBytes];
};

// A reply ESC h asked for, waiting for the sender's next text.
struct Armed {
  bool used = false;
  UdpPeer peer;
  uint16_t length = 0;
  uint8_t bytes[MaxReplyBytes];
};

struct Outcome {
  int16_t slot;
  bool keyed;
};

UdpSocket* netSocket = nullptr;
std::thread listener;
std::atomic<bool> running{false};

SpscRing<NetItem, NetMailboxSize> mailbox;
// The way back from the tick: replies due. More room than there are slots,
// so it never fills.
SpscRing<Outcome, 2 * ReplySlots> outcomes;
// The latest abort: its count in the high half, the mailbox's head when it
// came in the low half, stored together so the tick never pairs a count
// with another abort's mark.
std::atomic<uint64_t> abortState{0};
uint64_t abortSeen = 0;      // the tick's
uint32_t abortCount = 0;     // the thread's

// The thread's own.
Reply replies[ReplySlots];
Armed armed[ArmedPeers];
int armedNext = 0;
int64_t takenAt[MaxRequestsPerSecond];  // when the last datagrams were taken, a ring
int takenNext = 0;
NetRequest request;

std::atomic<uint64_t> received{0}, taken{0}, cut{0}, overRate{0}, mailboxFull{0}, repliesSent{0};

int64_t NowNanoseconds() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// At most MaxRequestsPerSecond in any second: the one taken that many
// datagrams ago must be a second old.
bool RateAllows() {
  int64_t now = NowNanoseconds();
  int64_t& oldest = takenAt[takenNext];
  if (oldest != 0 && now - oldest < 1000000000) return false;
  oldest = now;
  takenNext = (takenNext + 1) % MaxRequestsPerSecond;
  return true;
}

int16_t NewReply(const UdpPeer& peer, const uint8_t* bytes, uint16_t length) {
  for (int16_t i = 0; i < ReplySlots; i++) {
    Reply& r = replies[i];
    if (r.used) continue;
    r.used = true;
    r.peer = peer;
    r.length = length;
    std::memcpy(r.bytes, bytes, length);
    return i;
  }
  return -1;
}

void SendDueReplies() {
  while (Outcome* o = outcomes.Front()) {
    if (o->slot >= 0 && o->slot < ReplySlots && replies[o->slot].used) {
      Reply& r = replies[o->slot];
      bool sent = o->keyed ? SendDatagram(netSocket, r.peer, r.bytes, r.length)
                           : SendDatagram(netSocket, r.peer, breakReply, sizeof breakReply);
      if (sent) repliesSent++;
      r.used = false;
    }
    outcomes.Pop();
  }
}

void Arm(const UdpPeer& peer) {
  Armed* slot = nullptr;
  for (Armed& a : armed)
    if (a.used && a.peer == peer) slot = &a;
  if (!slot) {
    slot = &armed[armedNext];
    armedNext = (armedNext + 1) % ArmedPeers;
  }
  slot->used = true;
  slot->peer = peer;
  slot->length = request.replyLength;
  std::memcpy(slot->bytes, request.reply, request.replyLength);
}

void Abort() {
  abortCount++;
  abortState.store(static_cast<uint64_t>(abortCount) << 32 | mailbox.Head(), std::memory_order_release);
  WakeTick();
}

void Take(const UdpPeer& from) {
  switch (request.kind) {
    case NetKind::None:
    case NetKind::Exit:
    case NetKind::Abort:
      return;
    case NetKind::ReplyRequest:
      Arm(from);
      return;
    default:
      break;
  }
  if (mailbox.Full()) {
    mailboxFull++;
    return;
  }
  NetItem& item = mailbox.Back();
  item.kind = request.kind;
  item.value = request.value;
  item.textLength = request.textLength;
  std::memcpy(item.text, request.text, request.textLength);
  item.replySlots[0] = item.replySlots[1] = -1;
  if (request.kind == NetKind::Text) {
    int n = 0;
    if (request.caret) item.replySlots[n++] = NewReply(from, request.reply, request.replyLength);
    for (Armed& a : armed) {
      if (!a.used || !(a.peer == from)) continue;
      item.replySlots[n++] = NewReply(from, a.bytes, a.length);
      a.used = false;
      break;
    }
  }
  mailbox.Push();
  WakeTick();
  // The foreground opens transmit mode for text that comes in receive mode.
  if (request.kind == NetKind::Text) PostForegroundEvent();
}

void Handle(const uint8_t* bytes, long n, const UdpPeer& from) {
  // The receive tells a datagram's own length; only its first
  // MaxDatagramBytes were kept, and only they count.
  if (n > MaxDatagramBytes) {
    cut++;
    n = MaxDatagramBytes;
  }
  ParseDatagram(bytes, static_cast<size_t>(n), request);
  if (request.kind == NetKind::Abort) {
    taken++;
    Abort();
    return;
  }
  if (!RateAllows()) {
    overRate++;
    return;
  }
  taken++;
  Take(from);
}

void Listen() {
  KeepEndingSignalsOffThisThread();
  uint8_t buffer[MaxDatagramBytes + 1];
  while (running.load(std::memory_order_acquire)) {
    SendDueReplies();
    UdpPeer from;
    // Until a datagram comes, or FinishNetReply or StopNetKeying wakes it.
    long n = ReceiveDatagram(netSocket, buffer, sizeof buffer, from, -1);
    if (n < 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      continue;
    }
    if (n == 0) continue;
    Handle(buffer, n, from);
    received++;  // counted once handled, so a test can wait for it
  }
  SendDueReplies();
}

}  // namespace

bool OpenNetKeying(const std::string& address, int port, std::string& error) {
  StopNetKeying();
  netSocket = OpenUdpSocket(address, port, error);
  if (!netSocket) return false;
  mailbox.Clear();
  outcomes.Clear();
  abortState.store(0);
  abortSeen = 0;
  abortCount = 0;
  for (Reply& r : replies) r.used = false;
  for (Armed& a : armed) a.used = false;
  for (int64_t& t : takenAt) t = 0;
  takenNext = 0;
  for (auto* c : {&received, &taken, &cut, &overRate, &mailboxFull, &repliesSent}) c->store(0);
  return true;
}

int NetKeyingPort() { return netSocket ? UdpSocketPort(netSocket) : 0; }

void StartNetKeying() {
  if (!netSocket || running.load()) return;
  running.store(true, std::memory_order_release);
  listener = ThreadWithoutSignals(Listen);
}

void StopNetKeying() {
  if (running.exchange(false)) {
    WakeUdpSocket(netSocket);
    listener.join();
  }
  CloseUdpSocket(netSocket);
  netSocket = nullptr;
}

const NetItem* PeekNetItem() { return mailbox.Front(); }

void PopNetItem() {
  if (mailbox.Front()) mailbox.Pop();
}

bool TakeNetAbort() {
  uint64_t state = abortState.load(std::memory_order_acquire);
  if (state == abortSeen) return false;
  abortSeen = state;
  uint32_t mark = static_cast<uint32_t>(state);
  while (static_cast<int32_t>(mark - mailbox.Tail()) > 0) {
    const NetItem* item = mailbox.Front();
    if (!item) break;
    for (int16_t slot : item->replySlots)
      if (slot >= 0) FinishNetReply(slot, false);
    mailbox.Pop();
  }
  return true;
}

bool NetAbortWaiting() { return abortState.load(std::memory_order_acquire) != abortSeen; }

bool NetTextWaiting() {
  uint32_t head = mailbox.Published();
  for (uint32_t i = mailbox.Tail(); i != head; i++)
    if (mailbox.At(i).kind == NetKind::Text) return true;
  return false;
}

void FinishNetReply(int16_t slot, bool keyed) {
  if (slot < 0 || !netSocket || outcomes.Full()) return;
  outcomes.Back() = Outcome{slot, keyed};
  outcomes.Push();
  WakeUdpSocket(netSocket);
}

NetKeyingCounts NetKeyingCounters() {
  return {received.load(), taken.load(), cut.load(), overRate.load(), mailboxFull.load(), repliesSent.load()};
}
