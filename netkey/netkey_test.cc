// The listening thread on loopback: the size limit, each sender's budget
// and the budget of all, junk that costs nothing, replies to their own
// sender only and never lost (refused requests answered at once, a slot for
// every reply the queue and the mailbox can hold), aborts that overtake
// what came before them, and the mailbox's bound under floods.
#include "netkey/netkey.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/net_client.h"

namespace {

std::string TextOf(const NetItem& item) {
  return std::string(reinterpret_cast<const char*>(item.text), item.textLength);
}

// Pops every waiting item, answering its replies as keyed; returns the texts.
std::vector<std::string> TakeAll(bool keyed = true) {
  std::vector<std::string> texts;
  while (const NetItem* item = PeekNetItem()) {
    texts.push_back(TextOf(*item));
    for (int16_t slot : item->replySlots)
      if (slot >= 0) FinishNetReply(slot, keyed);
    PopNetItem();
  }
  return texts;
}

// Every datagram that comes to a client until none has come for quiet
// milliseconds.
std::vector<std::string> ReceiveAll(NetClient& client, int quiet = 200) {
  std::vector<std::string> got;
  for (std::string d = client.Receive(quiet); !d.empty(); d = client.Receive(quiet)) got.push_back(d);
  return got;
}

// Clients on loopback, each its own sender.
std::vector<std::unique_ptr<NetClient>> Clients(int port, int count) {
  std::vector<std::unique_ptr<NetClient>> clients;
  for (int i = 0; i < count; i++) clients.push_back(std::make_unique<NetClient>(port));
  return clients;
}

// A datagram over the limit is taken as its first MaxDatagramBytes bytes,
// its caret and the rest past them unread.
TEST_F(NetKeyingTest, ADatagramOverTheLimitIsCutToItsFirstBytes) {
  NetClient client(port);
  const std::string limit(MaxDatagramBytes, 'T');
  client.Send(std::string(MaxDatagramBytes - 1, 'E') + "AB");
  client.Send(limit);
  client.Send(limit + std::string(4000 - MaxDatagramBytes, 'E') + "^");
  ASSERT_TRUE(WaitReceived(3));
  EXPECT_EQ(NetKeyingCounters().cut, 2u);
  std::vector<std::string> texts = TakeAll();
  EXPECT_EQ(texts, (std::vector<std::string>{std::string(MaxDatagramBytes - 1, 'E') + "A", limit, limit}));
  EXPECT_EQ(client.Receive(100), "") << "a reply for a caret past the cut";
}

TEST_F(NetKeyingTest, AtMostFiftyASecondAndAnAbortIsAlwaysTaken) {
  NetClient client(port);
  for (int i = 0; i < 80; i++) client.Send("E");
  client.Send("\x1b" "4");
  ASSERT_TRUE(WaitReceived(81));
  NetKeyingCounts counts = NetKeyingCounters();
  // The 80 came well within a second: 50 taken, the rest refused; the
  // abort past the limit is taken too.
  EXPECT_EQ(counts.taken, 51u);
  EXPECT_EQ(counts.overRate, 30u);
  EXPECT_TRUE(TakeNetAbort());
  EXPECT_EQ(PeekNetItem(), nullptr);
  EXPECT_FALSE(TakeNetAbort());
}

TEST_F(NetKeyingTest, RepliesGoToTheirOwnSenderOnlyOnceTheTextIsKeyed) {
  NetClient a(port), b(port), c(port);
  a.Send("cq de qx9zz^");
  b.Send("\x1bhdog");
  b.Send("barking");
  c.Send("no reply asked");
  ASSERT_TRUE(WaitReceived(4));
  EXPECT_EQ(a.Receive(100), "") << "replied before the text was keyed";
  std::vector<std::string> texts = TakeAll();
  EXPECT_EQ(texts, (std::vector<std::string>{"CQ DE QX9ZZ", "BARKING", "NO REPLY ASKED"}));
  EXPECT_EQ(a.Receive(), "cq de qx9zz\r\n");
  EXPECT_EQ(b.Receive(), "hdog\r\n");
  EXPECT_EQ(a.Receive(100), "");
  EXPECT_EQ(b.Receive(100), "");
  EXPECT_EQ(c.Receive(100), "");
  // ESC h holds for one text only.
  b.Send("purring");
  ASSERT_TRUE(WaitReceived(5));
  TakeAll();
  EXPECT_EQ(b.Receive(200), "");
}

// The listener sleeps until a datagram comes or it is woken: a reply the
// tick finishes goes out at once, however long it has slept, and so does
// the stop.
TEST_F(NetKeyingTest, AReplyFinishedWhileTheListenerSleepsGoesOut) {
  NetClient a(port);
  for (int round = 1; round <= 3; round++) {
    a.Send("e^");
    ASSERT_TRUE(WaitReceived(round));
    std::this_thread::sleep_for(std::chrono::milliseconds(250));  // asleep again
    TakeAll();  // as the tick does once the text is keyed
    EXPECT_EQ(a.Receive(2000), "e\r\n") << "round " << round;
  }
}

TEST_F(NetKeyingTest, StopEndsTheSleepingListener) {
  std::this_thread::sleep_for(std::chrono::milliseconds(250));
  std::atomic<bool> stopped{false};
  std::thread stopper([&] {
    StopNetKeying();
    stopped = true;
  });
  for (int i = 0; i < 2000 && !stopped; i++) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_TRUE(stopped) << "the stop did not wake the listener";
  if (!stopped) NetClient(port).Send("e");  // a datagram wakes it, so that the stop ends
  stopper.join();
}

TEST_F(NetKeyingTest, TextDroppedUnkeyedIsAnsweredBreak) {
  NetClient a(port);
  a.Send("paris paris^");
  ASSERT_TRUE(WaitReceived(1));
  TakeAll(false);
  EXPECT_EQ(a.Receive(), "break\r\n");
}

TEST_F(NetKeyingTest, AnAbortDropsWhatCameBeforeItAndOnlyThat) {
  NetClient a(port);
  a.Send("one^");
  a.Send("\x1b" "230");
  a.Send("\x1b" "4");
  a.Send("three");
  ASSERT_TRUE(WaitReceived(4));
  EXPECT_TRUE(TakeNetAbort());
  EXPECT_EQ(a.Receive(), "break\r\n");
  std::vector<std::string> texts = TakeAll();
  EXPECT_EQ(texts, (std::vector<std::string>{"THREE"}));
}

TEST_F(NetKeyingTest, ExitAndUnknownEscapesLeaveNothing) {
  NetClient a(port);
  a.Send("");  // reads as no datagram at all
  a.Send("\x1b" "5");
  a.Send("\x1b" "61");  // word mode
  a.Send("\x1bq");
  ASSERT_TRUE(WaitReceived(3));
  EXPECT_EQ(PeekNetItem(), nullptr);
}

// Several senders flood the socket while a consumer takes from the mailbox
// as the tick would: the thread takes no more than the rate allows, the
// mailbox never holds more than its size, and what the consumer got is
// exactly what was taken.
TEST_F(NetKeyingTest, AFloodFromSeveralSendersStaysWithinTheLimits) {
  constexpr int Senders = 4, EachSends = 2500;
  std::atomic<int> sendersDone{0};
  std::vector<std::thread> senders;
  auto start = std::chrono::steady_clock::now();
  for (int s = 0; s < Senders; s++) {
    senders.emplace_back([&, s] {
      NetClient client(port);
      for (int i = 0; i < EachSends; i++) client.Send(std::string(1, static_cast<char>('A' + s)) + " ");
      sendersDone++;
    });
  }
  uint64_t items = 0;
  // Takes up to eight waiting items.
  auto consume = [&] {
    for (int n = 0; n < 8 && PeekNetItem(); n++) {
      items++;
      PopNetItem();
    }
  };
  auto deadline = start + std::chrono::seconds(30);
  // Slower than the flood: the mailbox fills and stays full a while.
  while (sendersDone.load() < Senders && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    consume();
  }
  for (std::thread& t : senders) t.join();
  // Until the thread has read all it will read and the mailbox is empty.
  uint64_t before = ~0ull;
  while (std::chrono::steady_clock::now() < deadline) {
    uint64_t now = NetKeyingCounters().received;
    while (PeekNetItem()) consume();
    if (now == before) break;
    before = now;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  NetKeyingCounts counts = NetKeyingCounters();
  EXPECT_GT(counts.taken, 0u);
  EXPECT_LE(counts.taken, static_cast<uint64_t>(Senders * MaxRequestsPerSecond * (seconds + 1)));
  EXPECT_EQ(counts.taken, items + counts.mailboxFull);
  EXPECT_LE(counts.received, static_cast<uint64_t>(Senders * EachSends));
}

// With nothing taking from it, the mailbox holds its size and no more;
// what does not fit is refused, not kept.
TEST_F(NetKeyingTest, AFullMailboxRefusesWhatDoesNotFit) {
  NetClient client(port);
  for (int i = 0; i < MaxRequestsPerSecond; i++) client.Send("E");
  ASSERT_TRUE(WaitReceived(MaxRequestsPerSecond));
  std::this_thread::sleep_for(std::chrono::milliseconds(1050));  // the rate's second is over
  for (int i = 0; i < 30; i++) client.Send("T");
  ASSERT_TRUE(WaitReceived(MaxRequestsPerSecond + 30));
  NetKeyingCounts counts = NetKeyingCounters();
  EXPECT_EQ(counts.mailboxFull, static_cast<uint64_t>(MaxRequestsPerSecond + 30 - NetMailboxSize));
  std::vector<std::string> texts = TakeAll();
  ASSERT_EQ(texts.size(), static_cast<size_t>(NetMailboxSize));
  EXPECT_EQ(texts.front(), "E");
  EXPECT_EQ(texts.back(), "T");
}

// Each sender has its own budget; a datagram that asks nothing costs none,
// whatever kind of nothing it is, and the budget of all holds the senders
// together to MaxRequestsPerSecondInAll.
TEST_F(NetKeyingTest, EachSenderHasItsOwnBudgetAndJunkCostsNone) {
  const std::vector<std::string> junk = {"\x1bq", "%", "\x1b" "2abc", "\x1b" "2" "99", "\x1b", "\x1b" "3-5",
                                         std::string(1, '\0') + "E"};
  NetClient a(port), b(port);
  uint64_t sent = 0;
  for (int i = 0; i < 100; i++) {
    for (const std::string& d : junk) a.Send(d), sent++;
    if (i % 10 == 9) {
      ASSERT_TRUE(WaitReceived(sent));  // never more than the socket holds
    }
  }
  for (int i = 0; i < 80; i++) a.Send("E"), sent++;
  for (int i = 0; i < 40; i++) b.Send("T"), sent++;
  ASSERT_TRUE(WaitReceived(sent));
  NetKeyingCounts counts = NetKeyingCounters();
  EXPECT_EQ(counts.junk, 100 * junk.size());
  EXPECT_EQ(counts.taken, static_cast<uint64_t>(MaxRequestsPerSecond + 40)) << "b's taken from a's budget";
  EXPECT_EQ(counts.overRate, 30u);
  EXPECT_EQ(PeekNetItem()->text[0], 'E');
  TakeAll();

  // Requests that stay in the thread (ESC h) fill the budget of all.
  std::vector<std::unique_ptr<NetClient>> many = Clients(port, MaxRequestsPerSecondInAll / MaxRequestsPerSecond + 1);
  for (auto& c : many)
    for (int i = 0; i < MaxRequestsPerSecond; i++) c->Send("\x1bhx"), sent++;
  ASSERT_TRUE(WaitReceived(sent));
  counts = NetKeyingCounters();
  // a's and b's 90 of this second count too.
  EXPECT_EQ(counts.taken, static_cast<uint64_t>(MaxRequestsPerSecondInAll));
  EXPECT_EQ(counts.overAll, static_cast<uint64_t>(MaxRequestsPerSecond * many.size() + 90 - MaxRequestsPerSecondInAll));
}

// A request that is not taken and asked for a reply is answered "break"
// at once, once for each reply it asked for (its caret, a waiting ESC h):
// over its sender's budget, over the budget of all, the mailbox full.
TEST_F(NetKeyingTest, ARefusedRequestIsAnsweredBreakAtOnce) {
  const std::vector<std::string> fiftyE(MaxRequestsPerSecond, "E"), fortyNineE(MaxRequestsPerSecond - 1, "E");
  auto join = [](std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  enum Others { None, FillMailbox, FillBudgetOfAll };
  struct Case {
    const char* name;
    Others others;
    std::vector<std::string> sends;  // from the client, after the others'
    int breaks;
    uint64_t NetKeyingCounts::*refusedAs;
  } cases[] = {
      {"caret over the sender's budget", None, join(fiftyE, {"cq^"}), 1, &NetKeyingCounts::overRate},
      {"ESC h waiting, text over the budget", None, join(fortyNineE, {"\x1bhdog", "cat"}), 1,
       &NetKeyingCounts::overRate},
      {"ESC h waiting, caret over the budget", None, join(fortyNineE, {"\x1bhdog", "cat^"}), 2,
       &NetKeyingCounts::overRate},
      {"ESC h over the budget", None, join(fiftyE, {"\x1bhdog"}), 1, &NetKeyingCounts::overRate},
      {"settings over the budget: no answer", None, join(fiftyE, {"\x1b" "220"}), 0, &NetKeyingCounts::overRate},
      {"caret, the mailbox full", FillMailbox, {"cq^"}, 1, &NetKeyingCounts::mailboxFull},
      {"ESC h waiting and a caret, the mailbox full", FillMailbox, {"\x1bhdog", "cq^"}, 2,
       &NetKeyingCounts::mailboxFull},
      {"caret over the budget of all", FillBudgetOfAll, {"cq^"}, 1, &NetKeyingCounts::overAll},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StopNetKeying();
    std::string error;
    ASSERT_TRUE(OpenNetKeying("127.0.0.1", 0, error)) << error;
    port = NetKeyingPort();
    StartNetKeying();
    uint64_t sent = 0;
    {
      std::vector<std::unique_ptr<NetClient>> others = Clients(port, MaxRequestsPerSecondInAll / MaxRequestsPerSecond);
      int count = c.others == FillMailbox ? NetMailboxSize : c.others == FillBudgetOfAll ? MaxRequestsPerSecondInAll : 0;
      for (int i = 0; i < count; i++, sent++)
        others[static_cast<size_t>(i / MaxRequestsPerSecond)]->Send(c.others == FillMailbox ? "E^" : "\x1bhx");
      ASSERT_TRUE(WaitReceived(sent));
    }
    NetClient client(port);
    for (const std::string& d : c.sends) client.Send(d), sent++;
    ASSERT_TRUE(WaitReceived(sent));
    NetKeyingCounts counts = NetKeyingCounters();
    EXPECT_EQ(counts.*c.refusedAs, 1u) << "refused another way";
    EXPECT_EQ(counts.breaksAtOnce, static_cast<uint64_t>(c.breaks));
    std::vector<std::string> got = ReceiveAll(client, 150);
    EXPECT_EQ(got, std::vector<std::string>(static_cast<size_t>(c.breaks), "break\r\n"));
    // The client's waiting ESC h was used up by the refused text: the
    // next text taken has no reply.
    TakeAll();
    client.Send("more");
    ASSERT_TRUE(WaitReceived(++sent));
    TakeAll();
    EXPECT_EQ(client.Receive(150), "");
  }
}

// The table keeps the senders seen last: a new one takes the least
// recently seen one's place, and that one's waiting ESC h is answered
// "break", since its text can no longer be matched to it.
TEST_F(NetKeyingTest, ASenderThatGivesWayHasItsWaitingReplyAnswered) {
  NetClient waiting(port), recent(port);
  recent.Send("\x1bhcat");
  ASSERT_TRUE(WaitReceived(1));
  waiting.Send("\x1bhdog");
  ASSERT_TRUE(WaitReceived(2));
  std::vector<std::unique_ptr<NetClient>> others = Clients(port, NetSenders - 2);
  uint64_t sent = 2;
  for (auto& c : others) c->Send("\x1b" "220"), sent++;
  recent.Send("\x1b" "221");  // seen again: now the most recent
  ASSERT_TRUE(WaitReceived(++sent));
  EXPECT_EQ(waiting.Receive(100), "") << "gave way while the table had room";
  NetClient newcomer(port);
  newcomer.Send("\x1b" "222");
  ASSERT_TRUE(WaitReceived(++sent));
  EXPECT_EQ(waiting.Receive(), "break\r\n");
  EXPECT_EQ(NetKeyingCounters().breaksAtOnce, 1u);
  recent.Send("fish");
  ASSERT_TRUE(WaitReceived(++sent));
  TakeAll();
  EXPECT_EQ(recent.Receive(), "hcat\r\n");
}

// However far the tick is behind, every reply has its slot: the tick holds
// a full queue's worth of reply marks and the mailbox is full of texts
// that each carry two replies (a caret and a waiting ESC h). Every one is
// answered with its own text once keyed, and only the request that finds
// the mailbox full is answered "break".
TEST_F(NetKeyingTest, EveryReplyHasASlotWhenTheQueueAndTheMailboxAreFull) {
  constexpr int Senders = 8;
  std::vector<std::unique_ptr<NetClient>> clients = Clients(port, Senders);
  std::map<int, std::vector<std::string>> expected;  // each client's replies, in order
  std::vector<int16_t> held;                          // the slots of the marks "in the queue"
  uint64_t sent = 0;
  int n = 0;
  // Sends count texts with a caret, round the clients, and takes them as
  // the tick takes text into the queue, holding their slots.
  auto sendAndHold = [&](int count) {
    for (int i = 0; i < count; i++, n++, sent++) {
      std::string text = "e#" + std::to_string(n);
      clients[static_cast<size_t>(n % Senders)]->Send(text + "^");
      expected[n % Senders].push_back(text + "\r\n");
    }
    ASSERT_TRUE(WaitReceived(sent));
    while (const NetItem* item = PeekNetItem()) {
      ASSERT_GE(item->replySlots[0], 0) << "no slot";
      held.push_back(item->replySlots[0]);
      PopNetItem();
    }
  };
  // Within the budgets: 240 in the first second, the rest in the next.
  auto second = std::chrono::steady_clock::now() + std::chrono::milliseconds(1050);
  for (int batch = 0; batch < 4; batch++) sendAndHold(60);
  std::this_thread::sleep_until(second);
  sendAndHold(NetQueuedReplies - 240);
  for (int i = 0; i < NetMailboxSize; i++, sent += 2) {
    NetClient& c = *clients[static_cast<size_t>(i % Senders)];
    c.Send("\x1bhh" + std::to_string(i));
    c.Send("e%" + std::to_string(i) + "^");
    expected[i % Senders].push_back("e%" + std::to_string(i) + "\r\n");
    expected[i % Senders].push_back("hh" + std::to_string(i) + "\r\n");
  }
  clients[0]->Send("refused^");
  expected[0].push_back("break\r\n");
  ASSERT_TRUE(WaitReceived(++sent));
  NetKeyingCounts counts = NetKeyingCounters();
  EXPECT_EQ(counts.mailboxFull, 1u);
  EXPECT_EQ(counts.breaksAtOnce, 1u);
  // The refusal's break goes out at once, before any of the held replies.
  EXPECT_EQ(clients[0]->Receive(), "break\r\n");
  expected[0].pop_back();
  for (int16_t slot : held) FinishNetReply(slot, true);
  TakeAll();
  for (int i = 0; i < Senders; i++) {
    SCOPED_TRACE("client " + std::to_string(i));
    EXPECT_EQ(ReceiveAll(*clients[static_cast<size_t>(i)]), expected[i]);
  }
}

// A flood of junk from one sender, as fast as it can send, while another
// sender's requests with a caret come at 20 a second: every one of them
// is taken and answered.
TEST_F(NetKeyingTest, AJunkFloodStarvesNoClient) {
  std::atomic<bool> flooding{true};
  std::atomic<uint64_t> floodSent{0};
  std::thread flood([&] {
    NetClient junk(port);
    const std::string kinds[] = {"\x1bq", "%%%%", "\x1b" "2x"};
    uint64_t k = 0;
    while (flooding.load(std::memory_order_relaxed))
      if (junk.Send(kinds[k++ % 3])) floodSent++;
  });
  std::atomic<bool> ticking{true};
  std::thread tick([&] {  // the tick: takes what comes and keys it at once
    while (ticking.load()) {
      TakeAll();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  });
  NetClient logger(port);
  std::vector<std::string> want, got;
  for (int i = 0; i < 20; i++) {
    std::string text = "e#" + std::to_string(i);
    logger.Send(text + "^");
    want.push_back(text + "\r\n");
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  for (std::string d = logger.Receive(1000); !d.empty() && got.size() < 20; d = logger.Receive(1000)) got.push_back(d);
  flooding = false;
  flood.join();
  ticking = false;
  tick.join();
  NetKeyingCounts counts = NetKeyingCounters();
  EXPECT_EQ(got, want);
  EXPECT_EQ(counts.taken, 20u);
  EXPECT_EQ(counts.overRate + counts.overAll, 0u);
  EXPECT_GT(counts.junk, 10000u) << "not much of a flood: " << floodSent.load() << " sent";
}

}  // namespace
