// Network keying: a thread that takes cwdaemon requests from a UDP socket
// and a mailbox through which the tick takes them in order. The thread
// never touches the station record or its lock; the tick never waits on
// the thread: the mailbox and the way back for replies are lock-free rings.
//
// Limits: a datagram over MaxDatagramBytes is cut to its first
// MaxDatagramBytes. Each sender (address and port) has a budget of its own:
// at most MaxRequestsPerSecond of its requests are taken in any second, and
// at most MaxRequestsPerSecondInAll of all senders' together. An abort is
// always taken (it can only stop sending); a datagram that asks nothing
// (empty, an escape not handled, a bad argument) costs no one's budget.
// The last NetSenders senders seen have budgets; the least recently seen
// gives way to a new one.
//
// Replies: a reply goes only to the sender of the request that asked for
// it. Every request that asked for one (a caret, ESC h, text after ESC h)
// gets it once the text is keyed, or "break" and CR LF: when the text is
// dropped unkeyed, and at once when the request is refused (over a budget,
// the mailbox full) or a waiting ESC h's sender gives way in the table.
#pragma once

#include <cstdint>
#include <string>

#include "netkey/protocol.h"

constexpr int DefaultNetKeyingPort = 6789;
constexpr int MaxRequestsPerSecond = 50;         // from one sender
constexpr int MaxRequestsPerSecondInAll = 250;  // from all senders
constexpr int NetSenders = 16;
constexpr int NetMailboxSize = 64;
// The most reply marks the tick can hold in the transmit queue: one for
// each of its 255 codes.
constexpr int NetQueuedReplies = 255;

// One request for the tick. Text carries up to two replies (a caret and an
// earlier ESC h), due once the text has been keyed.
struct NetItem {
  NetKind kind = NetKind::None;
  int32_t value = 0;
  uint16_t textLength = 0;
  uint8_t text[MaxRequestText];
  int16_t replySlots[2] = {-1, -1};
};

// Binds the socket; the thread starts with StartNetKeying. False with the
// reason in error.
bool OpenNetKeying(const std::string& address, int port, std::string& error);
int NetKeyingPort();
void StartNetKeying();
// Ends the thread and closes the socket. Safe to call when not open.
void StopNetKeying();

// --- The consuming side: the tick (the foreground may look while it holds
// the station lock, which keeps the tick out).

// The oldest request not yet taken, or nullptr.
const NetItem* PeekNetItem();
void PopNetItem();
// True once for every abort since the last call (several in a row count
// once): the requests that came before it are dropped and their replies
// answered "break".
bool TakeNetAbort();
// An abort waits for TakeNetAbort.
bool NetAbortWaiting();
// A count of what the thread has given the tick, requests put in the
// mailbox and aborts: it has changed by the time the tick can see either.
// For the check of the tick's planner, which must tell the tick's own work
// from work that came in meanwhile.
uint64_t NetPostings();
// Text waits in the mailbox.
bool NetTextWaiting();
// The text a reply slot waited for was keyed (the reply goes out) or
// dropped unkeyed ("break" goes out). Never blocks.
void FinishNetReply(int16_t slot, bool keyed);

// What the thread has done, for tests and benchmarks: datagrams received
// (counted once handled), taken, cut to the size limit, asking nothing
// (junk), refused over the sender's budget, over the budget of all, and
// for a full mailbox, replies sent (breaks included), and of those the
// breaks sent at once for a request refused or a sender given way.
struct NetKeyingCounts {
  uint64_t received, taken, cut, junk, overRate, overAll, mailboxFull, repliesSent, breaksAtOnce;
};
NetKeyingCounts NetKeyingCounters();
