// The listening thread on loopback: the size and rate limits, replies to
// their own sender only, aborts that overtake what came before them, and
// the mailbox's bound under a flood from several senders.
#include "netkey/netkey.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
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
  EXPECT_LE(counts.taken, static_cast<uint64_t>(MaxRequestsPerSecond * (seconds + 1)));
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

}  // namespace
