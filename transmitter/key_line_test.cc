// PTT around a transmission, the key line on RTS and the key-down limit,
// read back in ticks from the transmit port's sim:log.
#include <gtest/gtest.h>

#include <unistd.h>

#include <climits>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "core/start_values.h"
#include "platform/internal.h"
#include "tests/keyline_trace.h"
#include "transmitter/keyer.h"
#include "transmitter/queue.h"

namespace {

struct Change {
  long tick;
  int value;
};

std::vector<Change> ReadLog(const std::string& path) {
  std::vector<Change> changes;
  std::ifstream in(path);
  long tick = 0, micros = 0;
  std::string value;
  while (in >> tick >> micros >> value) changes.push_back({tick, static_cast<int>(std::stoi(value, nullptr, 16))});
  return changes;
}

// Ticks at which the bits `mask` of the register went up and down.
std::vector<long> Edges(const std::vector<Change>& changes, int mask, bool up) {
  std::vector<long> ticks;
  int previous = 0;
  for (const Change& c : changes) {
    if ((c.value & mask) && !(previous & mask) && up) ticks.push_back(c.tick);
    if (!(c.value & mask) && (previous & mask) && !up) ticks.push_back(c.tick);
    previous = c.value;
  }
  return ticks;
}

class KeyLineLog : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/tonekey-keyline-XXXXXX";
    int fd = mkstemp(pattern);
    ASSERT_GE(fd, 0);
    close(fd);
    log_ = pattern;
    StartTransmitterStation({"sim", "sim:log=" + log_, "sim"});
    station.operatingMode = ModeTransmit;
  }
  void TearDown() override {
    StopTransmit();
    StopHeadless();
    std::remove(log_.c_str());
  }
  void Ptt(int leadMs, int tailMs) {
    station.pttOnRts = true;
    station.pttLeadTicks = static_cast<uint16_t>(TicksForMilliseconds(leadMs));
    station.pttTailTicks = static_cast<uint16_t>(TicksForMilliseconds(tailMs));
  }
  // Keys text and runs on until the lines have been quiet a while.
  std::vector<Change> Key(const char* text, int after = 2000) {
    station.txQueue.Assign(text);
    for (int t = 0; t < 100000 && !station.txQueue.Empty(); t++) RunTicks(1);
    RunTicks(after);
    return ReadLog(log_);
  }
  std::string log_;
};

constexpr int Dtr = 1, Rts = 2;

TEST_F(KeyLineLog, PttLeadAndTailInTicks) {
  struct Case {
    int leadMs, tailMs;
    const char* text;
    long leadTicks, tailTicks;
  } cases[] = {
      {30, 100, "E", 9, 28},     // 30 ms are 8.2 ticks, 100 ms 27.3: at least that long
      {0, 0, "E", 0, 0},
      {500, 2000, "E", 137, 547},
      {30, 100, "E E", 9, 28},   // the word gap is longer than the tail: PTT stays up across it
      {30, 10, "TU", 9, 3},      // the tail shorter than a letter gap still counts from the last element
  };
  for (const Case& c : cases) {
    Ptt(c.leadMs, c.tailMs);
    std::remove(log_.c_str());
    StartTransmitterStation({"sim", "sim:log=" + log_, "sim"});
    station.operatingMode = ModeTransmit;
    Ptt(c.leadMs, c.tailMs);
    std::vector<Change> log = Key(c.text);
    std::vector<long> rtsUp = Edges(log, Rts, true), rtsDown = Edges(log, Rts, false);
    std::vector<long> dtrUp = Edges(log, Dtr, true), dtrDown = Edges(log, Dtr, false);
    ASSERT_EQ(rtsUp.size(), 1u) << c.text << " lead " << c.leadMs;
    ASSERT_EQ(rtsDown.size(), 1u) << c.text << " lead " << c.leadMs;
    ASSERT_FALSE(dtrUp.empty());
    EXPECT_EQ(dtrUp.front() - rtsUp.front(), c.leadTicks) << c.text << " lead " << c.leadMs;
    EXPECT_EQ(rtsDown.front() - dtrDown.back(), c.tailTicks) << c.text << " tail " << c.tailMs;
    EXPECT_EQ(log.back().value, 0) << c.text;
  }
}

// The element timing is as without PTT once the lead is over.
TEST_F(KeyLineLog, PttLeavesTheElementsAsTheyAre) {
  station.txQueue.Assign("SOS");
  std::string plain = RunsText(TraceKeyLine(ComPort(2)).runs);
  Ptt(30, 100);
  station.txQueue.Assign("SOS");
  KeyLineTrace trace = TraceKeyLine(ComPort(2));
  // With PTT the register reads 2 (RTS) between marks and 3 during them:
  // RTS going up, the marks and gaps, and RTS going down after the tail.
  ASSERT_GE(trace.runs.size(), 2u);
  EXPECT_EQ(trace.runs.back(), 28);
  std::vector<int> runs(trace.runs.begin() + 1, trace.runs.end() - 1);
  EXPECT_EQ(trace.runs.front(), 9);
  EXPECT_EQ(RunsText(runs), plain);
}

TEST_F(KeyLineLog, KeyOnRtsRaisesOnlyRts) {
  station.keyLineBits = Rts;
  std::vector<Change> log = Key("E");
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].value, Rts);
  EXPECT_EQ(log[1].value, 0);
  EXPECT_EQ(log[1].tick - log[0].tick, 14);
}

// A keyer stuck in a mark (its tick counter far below its limit) is let go
// by the limit, in the tick, and the queue emptied.
TEST_F(KeyLineLog, TheKeyDownLimitReleasesAStuckMark) {
  ASSERT_EQ(station.maxKeyDownTicks, 820);  // 3 s
  station.txQueue.Assign("EEE");
  station.txElementTicks = INT16_MIN;
  RunTicks(2000);
  std::vector<Change> log = ReadLog(log_);
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].value, Dtr);
  EXPECT_EQ(log[1].value, 0);
  EXPECT_EQ(log[1].tick - log[0].tick, 820);
  EXPECT_TRUE(station.txQueue.Empty());
  EXPECT_TRUE(station.keyDownLimitHit);
}

// So is one held down in a mode whose tick keys nothing.
TEST_F(KeyLineLog, TheLimitHoldsInEveryMode) {
  station.maxKeyDownTicks = TicksForMilliseconds(500);
  station.txQueue.Assign("T");
  RunTicks(5);
  station.operatingMode = ModeIdle;
  RunTicks(1000);
  std::vector<Change> log = ReadLog(log_);
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[1].tick - log[0].tick, station.maxKeyDownTicks);
}

// Asked on again while it is up (a logger repeating its request), PTT
// still goes down at the limit counted from when it went up.
TEST_F(KeyLineLog, PttHeldWithNothingKeyedIsDroppedAtTheLimit) {
  Ptt(30, 100);
  RequestPtt(true);
  for (int i = 0; i < 3; i++) {
    RunTicks(station.maxKeyDownTicks / 3);
    RequestPtt(true);
  }
  RunTicks(3000);
  std::vector<Change> log = ReadLog(log_);
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].value, Rts);
  EXPECT_EQ(log[1].value, 0);
  EXPECT_EQ(log[1].tick - log[0].tick, station.maxKeyDownTicks + 1);
  EXPECT_FALSE(station.pttRequested);
}

TEST_F(KeyLineLog, PttAskedOnHoldsAcrossTextAndDropsAfterTheTailWhenAskedOff) {
  Ptt(30, 100);
  RequestPtt(true);
  RunTicks(20);  // the lead is over: the text keys at once
  std::vector<Change> log = Key("E", 200);
  ASSERT_EQ(Edges(log, Dtr, true).front() - Edges(log, Rts, true).front(), 21);
  EXPECT_TRUE(Edges(log, Rts, false).empty()) << "PTT dropped while asked on";
  RequestPtt(false);
  RunTicks(1);
  log = ReadLog(log_);
  ASSERT_EQ(Edges(log, Rts, false).size(), 1u);
  EXPECT_EQ(log.back().value, 0);
}

TEST_F(KeyLineLog, AskingForPttWithoutPttDoesNothing) {
  RequestPtt(true);
  RunTicks(50);
  EXPECT_TRUE(ReadLog(log_).empty());
  EXPECT_FALSE(station.pttRequested);
}

// A change of transmit port in the middle of a transmission drops PTT on
// the old port; the new one gets its own lead.
TEST_F(KeyLineLog, PttFollowsTheTransmitPort) {
  Ptt(30, 100);
  station.txQueue.Assign("TTT");
  RunTicks(30);
  ASSERT_EQ(ComPort(2).ControlLines(), Dtr | Rts);
  station.txPort = ComPort(1);
  RunTicks(1);
  EXPECT_EQ(ComPort(2).ControlLines(), 0);
  EXPECT_EQ(ComPort(1).ControlLines(), Rts);
  RunTicks(8);
  EXPECT_EQ(ComPort(1).ControlLines(), Rts);
  RunTicks(1);
  EXPECT_EQ(ComPort(1).ControlLines(), Dtr | Rts);
}

TEST_F(KeyLineLog, StopDuringTheLeadKeysNothingAndDropsPtt) {
  Ptt(200, 100);
  station.txQueue.Assign("E");
  RunTicks(10);
  ASSERT_EQ(ComPort(2).ControlLines(), Rts);
  StopTransmit();
  RunTicks(200);
  std::vector<Change> log = ReadLog(log_);
  EXPECT_TRUE(Edges(log, Dtr, true).empty());
  EXPECT_EQ(log.back().value, 0);
}

// The tune carrier: the key line down for its seconds, whole ticks of at
// least that long, in every mode, after the PTT lead and followed by its
// tail; never longer than the key-down limit, which ends it as it ends a
// held mark, with the same notice.
TEST_F(KeyLineLog, ATuneCarrierIsKeyedForItsSecondsWithinTheLimit) {
  struct Case {
    const char* name;
    int seconds, limitMs;
    bool ptt;
    uint8_t mode;
    long keyedTicks;
    bool limitHit;
  } cases[] = {
      {"a second", 1, 3000, false, ModeTransmit, 274, false},   // 1000 ms: 273.1 ticks
      {"in receive mode", 2, 3000, false, ModeReceive, 547, false},
      {"under PTT", 2, 3000, true, ModeTransmit, 547, false},
      {"past the limit", 10, 3000, false, ModeTransmit, 820, true},
      {"past the limit, under PTT", 5, 1000, true, ModeReceive, 274, true},
      {"0: none", 0, 3000, true, ModeTransmit, 0, false},
  };
  for (const Case& c : cases) {
    std::remove(log_.c_str());
    StartTransmitterStation({"sim", "sim:log=" + log_, "sim"});
    station.operatingMode = c.mode;
    station.maxKeyDownTicks = TicksForMilliseconds(c.limitMs);
    if (c.ptt) Ptt(30, 100);
    StartTune(c.seconds);
    bool toneHeard = false;
    for (int t = 0; t < 4000; t++) {
      RunTicks(1);
      toneHeard |= platform::SidetoneHertz() == 500;
    }
    EXPECT_FALSE(TuneActive()) << c.name;
    std::vector<Change> log = ReadLog(log_);
    std::vector<long> dtrUp = Edges(log, Dtr, true), dtrDown = Edges(log, Dtr, false);
    EXPECT_EQ(station.keyDownLimitHit, c.limitHit) << c.name;
    station.keyDownLimitHit = false;
    if (c.keyedTicks == 0) {
      EXPECT_TRUE(log.empty()) << c.name;
      continue;
    }
    ASSERT_EQ(dtrUp.size(), 1u) << c.name;
    ASSERT_EQ(dtrDown.size(), 1u) << c.name;
    EXPECT_EQ(dtrDown[0] - dtrUp[0], c.keyedTicks) << c.name;
    EXPECT_TRUE(toneHeard) << c.name;
    EXPECT_EQ(platform::SidetoneHertz(), 0) << c.name;
    EXPECT_EQ(log.back().value, 0) << c.name;
    if (c.ptt) {
      std::vector<long> rtsUp = Edges(log, Rts, true), rtsDown = Edges(log, Rts, false);
      ASSERT_EQ(rtsUp.size(), 1u) << c.name;
      ASSERT_EQ(rtsDown.size(), 1u) << c.name;
      EXPECT_EQ(dtrUp[0] - rtsUp[0], 9) << c.name;
      // The tail after a carrier the limit cut is the tail counted from then.
      EXPECT_EQ(rtsDown[0] - dtrDown[0], 28) << c.name;
    }
  }
}

// A stop (ESC 4, Esc, the stop handler) or a tune of 0 seconds ends a tune
// at once; a tune stops what was being sent, and text queued meanwhile is
// keyed after it.
TEST_F(KeyLineLog, ATuneEndsAtAStopAndTextWaitsForIt) {
  StartTune(5);
  RunTicks(100);
  ASSERT_EQ(ComPort(2).ControlLines(), Dtr);
  StopTransmit();
  EXPECT_EQ(ComPort(2).ControlLines(), 0);
  EXPECT_FALSE(TuneActive());
  RunTicks(50);
  EXPECT_EQ(ComPort(2).ControlLines(), 0);

  StartTune(5);
  RunTicks(10);
  StartTune(0);
  EXPECT_EQ(ComPort(2).ControlLines(), 0);
  EXPECT_FALSE(TuneActive());

  station.txQueue.Assign("TTT");
  RunTicks(20);
  ASSERT_EQ(ComPort(2).ControlLines(), Dtr);
  StartTune(1);
  EXPECT_TRUE(station.txQueue.Empty());
  station.txQueue.Assign("E");
  RunTicks(274);
  EXPECT_EQ(station.txQueue.length, 1) << "text keyed during the tune";
  EXPECT_EQ(ComPort(2).ControlLines(), Dtr);
  RunTicks(1);
  EXPECT_EQ(ComPort(2).ControlLines(), 0);
  EXPECT_FALSE(TuneActive());
  for (int t = 0; t < 100 && !station.txQueue.Empty(); t++) RunTicks(1);
  EXPECT_TRUE(station.txQueue.Empty());
  std::vector<Change> log = ReadLog(log_);
  EXPECT_EQ(Edges(log, Dtr, true).size(), 5u);  // T, the cut carrier, T, the carrier, E
  EXPECT_EQ(log.back().value, 0);
}

}  // namespace
