// The keyer's element timing on the key line, its speed table, the stop
// and the key line with no transmit port.
#include "transmitter/keyer.h"

#include <gtest/gtest.h>

#include "platform/internal.h"
#include "tests/keyline_trace.h"

using KeyerTest = TransmitterTest;

// Marks and gaps in ticks, read from the control register tick by tick.
TEST_F(KeyerTest, StartUpTimingOnTheKeyLine) {
  struct Case {
    const char* text;
    const char* runs;
  } cases[] = {
      {"E", "14"},
      {"EE", "14 45 14"},
      {"E E", "14 89 14"},
      {"SOS", "14 12 14 12 14 45 42 12 42 12 42 45 14 12 14 12 14"},
      {"\x14", "42 44 14 12 14 12 42"},  // TU: T, a letter gap one tick short of a character gap, U
      {"cq", "42 12 14 12 42 12 14 45 42 12 42 12 14 12 42"},
      {"\x01", "14 12 42 12 14 12 42 12 14"},  // AR
  };
  for (const Case& c : cases) {
    station.txElementStep = station.txElementTicks = 0;
    EXPECT_EQ(Send(c.text), c.runs) << "text " << c.text;
    EXPECT_EQ(PortIn(TxPort()), 0) << "key line left down after " << c.text;
  }
}

TEST_F(KeyerTest, FirstTickKeysDownAndSidetoneFollowsTheKeyLine) {
  Queue("E");
  RunTicks(1);
  EXPECT_EQ(PortIn(TxPort()), 1);
  EXPECT_EQ(platform::SidetoneHertz(), 500);
  RunTicks(13);
  EXPECT_EQ(PortIn(TxPort()), 1);
  RunTicks(1);
  EXPECT_EQ(PortIn(TxPort()), 0);
  EXPECT_EQ(platform::SidetoneHertz(), 0);
  // Gap steps leave the key line alone.
  RunTicks(10);
  EXPECT_EQ(PortIn(TxPort()), 0);
  EXPECT_EQ(platform::SidetoneHertz(), 0);
}

TEST_F(KeyerTest, AfterASpeedChangeBackTo70TheTimingIsTheComputedOne) {
  ChangeTxSpeed(72);
  ChangeTxSpeed(80);
  EXPECT_EQ(station.txSpeed, 70);
  EXPECT_EQ(Send("EE"), "11 36 11");
  EXPECT_EQ(Send("E E"), "11 71 11");
  EXPECT_EQ(Send("T"), "33");
}

TEST(SpeedTable, RowsAndRangeBorders) {
  struct Row {
    int16_t speed;
    uint8_t dot, dash, gap, letter;
  } rows[] = {
      {20, 40, 120, 30, 120}, {24, 34, 103, 25, 103}, {26, 30, 90, 22, 90},   {30, 27, 81, 20, 81},
      {32, 23, 71, 17, 71},   {44, 17, 51, 12, 51},   {54, 13, 40, 10, 40},   {70, 11, 33, 8, 33},
      {72, 10, 32, 8, 32},    {80, 10, 30, 7, 30},    {82, 9, 27, 6, 27},     {104, 7, 22, 5, 22},
      {106, 6, 20, 5, 20},    {130, 5, 17, 4, 17},    {132, 5, 16, 4, 16},    {140, 5, 15, 3, 15},
  };
  ClearStationState();
  for (const Row& r : rows) {
    station.txSpeed = r.speed;
    SetSpeedTiming();
    EXPECT_EQ(station.dotTicks, r.dot) << "speed " << r.speed;
    EXPECT_EQ(station.dashTicks, r.dash) << "speed " << r.speed;
    EXPECT_EQ(station.elementGapTicks, r.gap) << "speed " << r.speed;
    EXPECT_EQ(station.letterGapTicks, r.letter) << "speed " << r.speed;
  }
}

TEST(SpeedTable, ArrowsStepByTwoAndStopAtTheBounds) {
  ClearStationState();
  station.txSpeed = 70;
  ChangeTxSpeed(72);
  EXPECT_EQ(station.txSpeed, 72);
  EXPECT_EQ(station.dotTicks, 10);
  station.txSpeed = 140;
  station.dotTicks = 0;
  ChangeTxSpeed(72);
  EXPECT_EQ(station.txSpeed, 140);
  EXPECT_EQ(station.dotTicks, 5);  // recomputed even at the bound
  station.txSpeed = 20;
  ChangeTxSpeed(80);
  EXPECT_EQ(station.txSpeed, 20);
  EXPECT_EQ(station.dashTicks, 120);
  ChangeTxSpeed(75);  // any other scan code: speed unchanged, limits recomputed
  EXPECT_EQ(station.txSpeed, 20);
}

TEST_F(KeyerTest, StopDuringAMarkReleasesAtOnceAndTheNextTextStartsAfresh) {
  Queue("T");
  RunTicks(20);
  ASSERT_EQ(PortIn(TxPort()), 1);
  StopTransmit();
  EXPECT_EQ(PortIn(TxPort()), 0);
  EXPECT_EQ(platform::SidetoneHertz(), 0);
  EXPECT_TRUE(station.txQueue.Empty());
  EXPECT_EQ(station.txElementTicks, 0);
  EXPECT_EQ(station.txElementStep, 0);
  EXPECT_EQ(Send("T"), "42");
}

// A speed change in the middle of a mark that has already run past the new
// limit ends the mark on its next tick.
TEST_F(KeyerTest, ShorterLimitEndsAMarkInProgressOnItsNextTick) {
  Queue("T");
  RunTicks(30);
  station.txSpeed = 140;
  SetSpeedTiming();
  RunTicks(1);
  EXPECT_EQ(PortIn(TxPort()), 0);
}

TEST(KeyerNoPort, NoRegisterIsWrittenAndTheSidetoneStillFollows) {
  StartTransmitterStation({"sim", "sim"});
  station.operatingMode = ModeTransmit;
  station.txControlPort = station.mcrPort[3];  // COM3 does not exist: 0
  ASSERT_EQ(station.txControlPort, 0);
  station.txQueue.Assign("E");
  bool toneHeard = false;
  for (int t = 0; t < 60 && !station.txQueue.Empty(); t++) {
    RunTicks(1);
    toneHeard |= platform::SidetoneHertz() == 500;
    EXPECT_EQ(PortIn(station.mcrPort[1]), 0);
    EXPECT_EQ(PortIn(station.mcrPort[2]), 0);
  }
  EXPECT_TRUE(toneHeard);
  EXPECT_EQ(platform::SidetoneHertz(), 0);
  StopHeadless();
}

// Safety: a port change in the middle of a mark releases the old port; the
// mark goes on on the new one.
TEST_F(KeyerTest, PortChangeDuringAMarkReleasesTheOldPort) {
  Queue("T");
  RunTicks(5);
  ASSERT_EQ(PortIn(station.mcrPort[2]), 1);
  station.txControlPort = station.mcrPort[1];
  RunTicks(1);
  EXPECT_EQ(PortIn(station.mcrPort[2]), 0);
  EXPECT_EQ(PortIn(station.mcrPort[1]), 1);
  station.txControlPort = station.mcrPort[3];
  StopTransmit();
  EXPECT_EQ(PortIn(station.mcrPort[1]), 0);
  EXPECT_EQ(PortIn(station.mcrPort[3]), 0);
}

// The words per minute claimed for a speed are what the keyer sends:
// "PARIS " keyed on the port takes the ticks the formula counts.
TEST_F(KeyerTest, WordsPerMinuteIsWhatTheKeyerSends) {
  for (int16_t speed : {int16_t{20}, int16_t{54}, int16_t{70}, int16_t{92}, int16_t{132}, int16_t{140}}) {
    station.txSpeed = speed;
    SetSpeedTiming();
    Queue("PARIS PARIS ");
    int ticks = 0;
    while (!station.txQueue.Empty() && ticks < 100000) {
      RunTicks(1);
      ticks++;
    }
    double wpm = WordsPerMinute(TimingForSpeed(speed));
    double measured = 2 * 60.0 * TimerClock / (static_cast<double>(ticks) * TimerDivisor);
    EXPECT_NEAR(measured, wpm, 1e-9) << "speed " << speed;
  }
}

TEST(SpeedTable, WordsPerMinuteToTheNearestStationSpeed) {
  struct Row {
    int wpm;
    int16_t speed;
  } rows[] = {
      {4, 20}, {8, 20}, {9, 22}, {10, 24}, {12, 28}, {15, 34}, {18, 42}, {20, 44},
      {24, 54}, {25, 54}, {30, 70}, {35, 82}, {40, 92}, {50, 112}, {58, 132}, {60, 132},
  };
  for (const Row& r : rows) EXPECT_EQ(SpeedForWordsPerMinute(r.wpm), r.speed) << r.wpm << " wpm";
}
