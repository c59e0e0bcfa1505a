// The keyer's element timing on the key line, its speed table, the stop
// and the key line with no transmit port.
#include "transmitter/keyer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/start_values.h"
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
    EXPECT_EQ(TxPort().ControlLines(), 0) << "key line left down after " << c.text;
  }
}

TEST_F(KeyerTest, FirstTickKeysDownAndSidetoneFollowsTheKeyLine) {
  Queue("E");
  RunTicks(1);
  EXPECT_EQ(TxPort().ControlLines(), 1);
  EXPECT_EQ(platform::SidetoneHertz(), 500);
  RunTicks(13);
  EXPECT_EQ(TxPort().ControlLines(), 1);
  RunTicks(1);
  EXPECT_EQ(TxPort().ControlLines(), 0);
  EXPECT_EQ(platform::SidetoneHertz(), 0);
  // Gap steps leave the key line alone.
  RunTicks(10);
  EXPECT_EQ(TxPort().ControlLines(), 0);
  EXPECT_EQ(platform::SidetoneHertz(), 0);
}

// The start limits (14/42/10/42 while the speed shows 70) lie between the
// table's 52 and 54, neighbours in the table: the first step goes there,
// and the steps after it go on through the table.
TEST_F(KeyerTest, FirstStepFromTheStartGoesTheWayOfItsArrow) {
  KeyerTiming slower = TimingForSpeed(52), faster = TimingForSpeed(54);
  EXPECT_GT(slower.dotTicks, StartDotTicks);
  EXPECT_LT(faster.dotTicks, StartDotTicks);
  EXPECT_GT(slower.dashTicks, StartDashTicks);
  EXPECT_LT(faster.dashTicks, StartDashTicks);
  KeyerTiming start{StartDotTicks, StartDashTicks, StartElementGapTicks, StartLetterGapTicks};
  EXPECT_LT(WordsPerMinute(slower), WordsPerMinute(start));
  EXPECT_GT(WordsPerMinute(faster), WordsPerMinute(start));

  struct Case {
    std::vector<uint8_t> arrows;
    int16_t speed;
    const char* runs;  // E E, then T
  } cases[] = {
      {{}, 70, "14 45 14 | 42"},
      {{72}, 54, "13 43 13 | 40"},
      {{80}, 52, "15 48 15 | 45"},
      {{72, 80}, 52, "15 48 15 | 45"},
      {{80, 72}, 54, "13 43 13 | 40"},
      {{72, 72}, 56, "13 42 13 | 39"},
      {{80, 80}, 50, "15 49 15 | 46"},
  };
  for (const Case& c : cases) {
    SetStartSpeed();
    for (uint8_t arrow : c.arrows) ChangeTxSpeed(arrow);
    EXPECT_EQ(station.txSpeed, c.speed) << c.runs;
    std::string runs = Send("EE") + " | " + Send("T");
    EXPECT_EQ(runs, c.runs) << "after " << c.arrows.size() << " steps to " << c.speed;
  }
}

// Limits set from outside the table (the start's, or any other): Up goes
// to the slowest table speed faster than they key, Down to the fastest
// slower one; none that way leaves speed and limits as they are.

// A station showing 70 with the given limits in force, as at the start.
static void StartWithTiming(const KeyerTiming& timing) {
  ClearStationState();
  station.txSpeed = 70;
  station.dotTicks = timing.dotTicks;
  station.dashTicks = timing.dashTicks;
  station.elementGapTicks = timing.elementGapTicks;
  station.letterGapTicks = timing.letterGapTicks;
}
TEST(SpeedTable, StepsFromLimitsOffTheTable) {
  struct Case {
    KeyerTiming timing;
    uint8_t arrow;
    int16_t speed;  // afterwards; the limits are the table's for it
  } cases[] = {
      {{14, 42, 10, 42}, 72, 54},
      {{14, 42, 10, 42}, 80, 52},
      {{16, 48, 14, 53}, 72, 44},
      {{16, 48, 14, 53}, 80, 42},
      // As fast as 48 keys (16/48/12/48): a step passes it by.
      {{16, 48, 14, 45}, 72, 50},
      {{16, 48, 14, 45}, 80, 46},
      {{60, 180, 58, 177}, 72, 20},
      {{3, 9, 1, 6}, 80, 140},
  };
  for (const Case& c : cases) {
    StartWithTiming(c.timing);
    ChangeTxSpeed(c.arrow);
    EXPECT_EQ(station.txSpeed, c.speed) << "dot " << int(c.timing.dotTicks) << " arrow " << int(c.arrow);
    EXPECT_EQ(station.dotTicks, TimingForSpeed(c.speed).dotTicks) << "dot " << int(c.timing.dotTicks);
  }
  // Nothing faster than the fastest, nothing slower than the slowest.
  struct Still {
    KeyerTiming timing;
    uint8_t arrow;
  } stills[] = {{{3, 9, 1, 6}, 72}, {{60, 180, 58, 177}, 80}};
  for (const Still& c : stills) {
    StartWithTiming(c.timing);
    ChangeTxSpeed(c.arrow);
    EXPECT_EQ(station.txSpeed, 70);
    EXPECT_EQ(station.dotTicks, c.timing.dotTicks);
    EXPECT_EQ(station.letterGapTicks, c.timing.letterGapTicks);
  }
}

// Over the whole table: Up never keys slower, Down never faster, and the
// words per minute shown never go the other way.
TEST(SpeedTable, EveryStepGoesTheWayOfItsArrow) {
  for (int16_t speed = 20; speed <= 140; speed = static_cast<int16_t>(speed + 2)) {
    for (uint8_t arrow : {uint8_t{72}, uint8_t{80}}) {
      ClearStationState();
      station.txSpeed = speed;
      SetSpeedTiming();
      KeyerTiming before = TimingForSpeed(speed);
      int wpmBefore = TransmitWordsPerMinute();
      ChangeTxSpeed(arrow);
      KeyerTiming after = TimingForSpeed(station.txSpeed);
      if (arrow == 72) {
        EXPECT_LE(after.dotTicks, before.dotTicks) << "Up from " << speed;
        EXPECT_LE(after.dashTicks, before.dashTicks) << "Up from " << speed;
        EXPECT_GE(TransmitWordsPerMinute(), wpmBefore) << "Up from " << speed;
      } else {
        EXPECT_GE(after.dotTicks, before.dotTicks) << "Down from " << speed;
        EXPECT_GE(after.dashTicks, before.dashTicks) << "Down from " << speed;
        EXPECT_LE(TransmitWordsPerMinute(), wpmBefore) << "Down from " << speed;
      }
    }
  }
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
  struct Case {
    int16_t speed;
    uint8_t scanCode;
    int16_t after;
    uint8_t dot;
  } cases[] = {
      {70, 72, 72, 10}, {72, 80, 70, 11}, {138, 72, 140, 5}, {140, 72, 140, 5},
      {22, 80, 20, 40}, {20, 80, 20, 40}, {20, 75, 20, 40},  // any other scan code: unchanged
  };
  for (const Case& c : cases) {
    ClearStationState();
    station.txSpeed = c.speed;
    SetSpeedTiming();
    ChangeTxSpeed(c.scanCode);
    EXPECT_EQ(station.txSpeed, c.after) << c.speed << " key " << int(c.scanCode);
    EXPECT_EQ(station.dotTicks, c.dot) << c.speed << " key " << int(c.scanCode);
  }
  // The limits are recomputed even at the bound, from limits of no speed.
  ClearStationState();
  station.dotTicks = station.dashTicks = station.elementGapTicks = station.letterGapTicks = 0;
  station.txSpeed = 140;
  ChangeTxSpeed(72);
  EXPECT_EQ(station.txSpeed, 140);
  EXPECT_EQ(station.dotTicks, 5);
}

TEST_F(KeyerTest, StopDuringAMarkReleasesAtOnceAndTheNextTextStartsAfresh) {
  Queue("T");
  RunTicks(20);
  ASSERT_EQ(TxPort().ControlLines(), 1);
  StopTransmit();
  EXPECT_EQ(TxPort().ControlLines(), 0);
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
  EXPECT_EQ(TxPort().ControlLines(), 0);
}

TEST(KeyerNoPort, NoRegisterIsWrittenAndTheSidetoneStillFollows) {
  StartTransmitterStation({"sim", "sim"});
  station.operatingMode = ModeTransmit;
  station.txPort = ComPort(3);  // COM3 does not exist
  ASSERT_FALSE(station.txPort.Present());
  station.txQueue.Assign("E");
  bool toneHeard = false;
  for (int t = 0; t < 60 && !station.txQueue.Empty(); t++) {
    RunTicks(1);
    toneHeard |= platform::SidetoneHertz() == 500;
    EXPECT_EQ(ComPort(1).ControlLines(), 0);
    EXPECT_EQ(ComPort(2).ControlLines(), 0);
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
  ASSERT_EQ(ComPort(2).ControlLines(), 1);
  station.txPort = ComPort(1);
  RunTicks(1);
  EXPECT_EQ(ComPort(2).ControlLines(), 0);
  EXPECT_EQ(ComPort(1).ControlLines(), 1);
  station.txPort = ComPort(3);
  StopTransmit();
  EXPECT_EQ(ComPort(1).ControlLines(), 0);
  EXPECT_EQ(ComPort(3).ControlLines(), 0);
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

// Weighting moves ticks from each gap to the mark before it (to the gap
// from the mark for a negative weight): 1.2 % of the dot a step, rounded,
// with a tick of mark and of element gap always left.
TEST_F(KeyerTest, WeightingMovesTicksBetweenEachMarkAndTheGapAfterIt) {
  struct Case {
    int16_t speed;  // 0: the start limits
    int8_t weight;
    const char* runs;  // SOS
  } cases[] = {
      {0, 0, "14 12 14 12 14 45 42 12 42 12 42 45 14 12 14 12 14"},
      {0, 50, "22 4 22 4 22 37 50 4 50 4 50 37 22 4 22 4 22"},
      {0, -50, "6 20 6 20 6 53 34 20 34 20 34 53 6 20 6 20 6"},
      {0, 25, "18 8 18 8 18 41 46 8 46 8 46 41 18 8 18 8 18"},
      {0, 2, "14 12 14 12 14 45 42 12 42 12 42 45 14 12 14 12 14"},  // less than half a tick
      {140, 0, "5 5 5 5 5 18 15 5 15 5 15 18 5 5 5 5 5"},
      {140, 50, "8 2 8 2 8 15 18 2 18 2 18 15 8 2 8 2 8"},  // the element gap keeps its one tick
      {140, -50, "2 8 2 8 2 21 12 8 12 8 12 21 2 8 2 8 2"},
  };
  for (const Case& c : cases) {
    SetStartSpeed();
    if (c.speed != 0) {
      station.txSpeed = c.speed;
      SetSpeedTiming();
    }
    station.keyerWeight = c.weight;
    station.txElementStep = station.txElementTicks = 0;
    EXPECT_EQ(Send("SOS"), c.runs) << "speed " << c.speed << " weight " << int{c.weight};
  }
}

// A character keeps its length whatever the weighting, so the words per
// minute are those of the speed.
TEST_F(KeyerTest, WeightingKeepsTheSpeed) {
  auto ticksFor = [&](const char* text) {
    Queue(text);
    int ticks = 0;
    while (!station.txQueue.Empty() && ticks < 100000) {
      RunTicks(1);
      ticks++;
    }
    return ticks;
  };
  for (int16_t speed : {int16_t{20}, int16_t{70}, int16_t{112}, int16_t{140}}) {
    station.txSpeed = speed;
    SetSpeedTiming();
    station.keyerWeight = 0;
    int plain = ticksFor("PARIS 5NN?");
    for (int8_t weight : {int8_t{-50}, int8_t{-17}, int8_t{33}, int8_t{50}}) {
      station.keyerWeight = weight;
      EXPECT_EQ(ticksFor("PARIS 5NN?"), plain) << "speed " << speed << " weight " << int{weight};
    }
  }
}

// A weighting changed in the middle of a character applies from its next
// mark: the mark in progress and its gap keep theirs.
TEST_F(KeyerTest, WeightingChangedMidMarkLeavesThatMarkAndItsGap) {
  station.keyerWeight = 50;
  Queue("EE");
  RunTicks(3);
  station.keyerWeight = 0;
  KeyLineTrace trace = TraceKeyLine(TxPort());
  EXPECT_EQ(trace.ticksBeforeFirstMark + 3, 22);  // the first mark, weighted
  EXPECT_EQ(RunsText(trace.runs), "37 14");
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
