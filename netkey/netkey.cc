// The listening thread, its budgets, senders and reply table, and the mailbox.
#include "netkey/netkey.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include "netkey/ring.h"
#include "platform/platform.h"
#include "platform/udp.h"

namespace {

// Every reply slot that can be in use at once: two for each request in
// the mailbox, one for each reply mark the tick holds in the queue, and
// the two of the request being taken (the tick may move a request's two
// from the mailbox to the queue before the thread has seen the outcomes
// that made room for them). A slot is freed when the thread has sent its
// reply, so none is ever missing.
constexpr int ReplySlots = 2 * NetMailboxSize + NetQueuedReplies + 2;
// The way back from the tick: replies due, at most one for each slot.
constexpr uint32_t OutcomeRing = 512;
static_assert(OutcomeRing >= ReplySlots);
const uint8_t breakReply[] = {'b', 'r', 'e', 'a', 'k', '\r', '\n'};

struct Reply {
  bool used = false;
  UdpPeer peer;
  uint16_t length = 0;
  uint8_t bytes[MaxReplyBytes];
};

struct Outcome {
  int16_t slot;
  bool keyed;
};

// At most N taken in any second: the one taken N requests ago must be a
// second old.
template <int N>
struct Budget {
  int64_t takenAt[N];  // a ring, 0 for never
  int next;
  void Clear() {
    for (int64_t& t : takenAt) t = 0;
    next = 0;
  }
  bool Allows(int64_t now) const { return takenAt[next] == 0 || now - takenAt[next] >= 1000000000; }
  void Take(int64_t now) {
    takenAt[next] = now;
    next = (next + 1) % N;
  }
};

// A sender the thread has seen lately: its budget and the reply an ESC h
// from it asked for, waiting for its next text.
struct Sender {
  bool used;
  UdpPeer peer;
  int64_t lastSeen;
  Budget<MaxRequestsPerSecond> budget;
  bool armed;
  uint16_t armedLength;
  uint8_t armedReply[MaxReplyBytes];
};

UdpSocket* netSocket = nullptr;
std::thread listener;
std::atomic<bool> running{false};

SpscRing<NetItem, NetMailboxSize> mailbox;
SpscRing<Outcome, OutcomeRing> outcomes;
// The latest abort: its count in the high half, the mailbox's head when it
// came in the low half, stored together so the tick never pairs a count
// with another abort's mark.
std::atomic<uint64_t> abortState{0};
uint64_t abortSeen = 0;      // the tick's
uint32_t abortCount = 0;     // the thread's

// The thread's own.
Reply replies[ReplySlots];
Sender senders[NetSenders];
Budget<MaxRequestsPerSecondInAll> allSenders;
NetRequest request;

std::atomic<uint64_t> received{0}, taken{0}, cut{0}, junk{0}, overRate{0}, overAll{0}, mailboxFull{0},
    repliesSent{0}, breaksAtOnce{0};

int64_t NowNanoseconds() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void SendBreakNow(const UdpPeer& peer) {
  if (SendDatagram(netSocket, peer, breakReply, sizeof breakReply)) repliesSent++;
  breaksAtOnce++;
}

// The sender's entry; a new sender takes the least recently seen one's,
// whose waiting ESC h is answered "break": its text will not be seen.
Sender& SenderFor(const UdpPeer& peer, int64_t now) {
  Sender* oldest = nullptr;  // a free entry, or else the least recently seen
  for (Sender& s : senders) {
    if (s.used && s.peer == peer) {
      s.lastSeen = now;
      return s;
    }
    if (!oldest || (oldest->used && (!s.used || s.lastSeen < oldest->lastSeen))) oldest = &s;
  }
  Sender& s = *oldest;
  if (s.used && s.armed) SendBreakNow(s.peer);
  s.used = true;
  s.peer = peer;
  s.lastSeen = now;
  s.budget.Clear();
  s.armed = false;
  return s;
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

// A free slot for a reply, or -1 with "break" sent at once (the bound
// above keeps that from happening).
int16_t NewReply(const UdpPeer& peer, const uint8_t* bytes, uint16_t length) {
  for (int pass = 0; pass < 2; pass++) {
    for (int16_t i = 0; i < ReplySlots; i++) {
      Reply& r = replies[i];
      if (r.used) continue;
      r.used = true;
      r.peer = peer;
      r.length = length;
      std::memcpy(r.bytes, bytes, length);
      return i;
    }
    SendDueReplies();
  }
  SendBreakNow(peer);
  return -1;
}

// A request not taken: whatever reply it asked for is answered "break" at
// once. Text is the sender's next text, so a waiting ESC h is answered too.
void Refuse(Sender& sender, const UdpPeer& from) {
  if (request.kind == NetKind::ReplyRequest) {
    SendBreakNow(from);
  } else if (request.kind == NetKind::Text) {
    if (request.caret) SendBreakNow(from);
    if (sender.armed) SendBreakNow(from);
    sender.armed = false;
  }
}

void Abort() {
  abortCount++;
  abortState.store(static_cast<uint64_t>(abortCount) << 32 | mailbox.Head(), std::memory_order_release);
  WakeTickForWork();
}

void Take(Sender& sender, const UdpPeer& from) {
  switch (request.kind) {
    case NetKind::None:
    case NetKind::Exit:
    case NetKind::Abort:
      return;
    case NetKind::ReplyRequest:
      // A later ESC h takes the place of one still waiting, as in cwdaemon.
      sender.armed = true;
      sender.armedLength = request.replyLength;
      std::memcpy(sender.armedReply, request.reply, request.replyLength);
      return;
    default:
      break;
  }
  if (mailbox.Full()) {
    mailboxFull++;
    Refuse(sender, from);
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
    if (sender.armed) item.replySlots[n++] = NewReply(from, sender.armedReply, sender.armedLength);
    sender.armed = false;
  }
  mailbox.Push();
  WakeTickForWork();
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
  if (request.kind == NetKind::None) {  // asks nothing: costs nothing
    junk++;
    return;
  }
  if (request.kind == NetKind::Abort) {
    taken++;
    Abort();
    return;
  }
  int64_t now = NowNanoseconds();
  Sender& sender = SenderFor(from, now);
  if (!sender.budget.Allows(now)) {
    overRate++;
    Refuse(sender, from);
    return;
  }
  if (!allSenders.Allows(now)) {
    overAll++;
    Refuse(sender, from);
    return;
  }
  sender.budget.Take(now);
  allSenders.Take(now);
  taken++;
  Take(sender, from);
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
  for (Sender& s : senders) s.used = s.armed = false;
  allSenders.Clear();
  for (auto* c : {&received, &taken, &cut, &junk, &overRate, &overAll, &mailboxFull, &repliesSent, &breaksAtOnce})
    c->store(0);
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

uint64_t NetPostings() {
  return (abortState.load(std::memory_order_acquire) >> 32 << 32) + mailbox.Published();
}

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
  return {received.load(),    taken.load(),       cut.load(),         junk.load(),        overRate.load(),
          overAll.load(),     mailboxFull.load(), repliesSent.load(), breaksAtOnce.load()};
}
