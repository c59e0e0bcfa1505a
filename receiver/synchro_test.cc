// The speed synchro: batches, steps, bounds and the speed field.
#include "receiver/synchro.h"

#include <gtest/gtest.h>

#include "station/tick.h"
#include "tests/case_names.h"
#include "tests/receiver_fixture.h"

using namespace receiver_test;

namespace {

void SetBatch(const std::string& samples) {
  for (int p = 1; p <= 20; p++) station.synchroSamples[p] = 0;
  for (size_t i = 0; i < samples.size(); i++) station.synchroSamples[i + 1] = static_cast<uint8_t>(samples[i] - '0');
  station.synchroCount = static_cast<uint8_t>(samples.size() + 1);
}

// The speed number and its indicator: screen columns 9..12 of row 24.
std::string SpeedField() { return ScreenText(24, 9, 12); }
int SpeedColor() { return AttrAt(9, 24) & 0x0F; }

struct BatchCase {
  const char* name;
  const char* batch;  // 19 samples
  bool fast;
  int periodBefore;
  int periodAfter;
  const char* field;  // "" when nothing is drawn
  int color;
};

void PrintTo(const BatchCase& c, std::ostream* os) { *os << c.name; }

const BatchCase batchCases[] = {
    {"locked", "1011110001011110001", true, 10, 10, " 70!", 15},
    {"locked slow", "1011110001011110001", false, 10, 10, " 70!", 15},
    {"too long fast", "1101111111000110000", true, 10, 13, " 53\x19", 7},
    {"too long slow", "1101111111000110000", false, 10, 11, " 63\x19", 7},
    {"too short fast", "1011100010111000101", true, 10, 9, " 77\x18", 7},
    {"too short slow", "1011100010111000101", false, 10, 9, " 77\x18", 7},
    {"equal runs", "1110111011100011100", true, 10, 10, "", 0},
    {"one run", "1111111000000000000", true, 10, 10, "", 0},
    {"spaces only", "0000000000000000000", true, 10, 10, "", 0},
        // The last run reaches position 19 and is closed by position 20.
    {"run closed by position 20", "1010101010101011111", true, 10, 11, " 63\x19", 7},
    // AUTO F can step beyond 5..35: the bound is tested before the step.
    {"overshoot down", "1011111111111111111", true, 34, 47, " 14\x19", 7},
    {"overshoot up", "1101000000000000000", true, 6, 4, "175\x18", 7},
    {"at the upper bound", "1101111111000110000", true, 35, 35, "", 0},
    {"at the lower bound", "1011100010111000101", true, 5, 5, "", 0},
};

class SynchroBatches : public ReceiverFixture, public ::testing::WithParamInterface<BatchCase> {};

TEST_P(SynchroBatches, StepAndShow) {
  const BatchCase& c = GetParam();
  station.fastSynchro = c.fast;
  station.samplePeriod = static_cast<int16_t>(c.periodBefore);
  std::string before = SpeedField();
  SetBatch(c.batch);
  RunAutoSynchro();
  EXPECT_EQ(station.samplePeriod, c.periodAfter);
  std::string field = c.field;
  if (field.empty()) {
    EXPECT_EQ(SpeedField(), before);
  } else {
    EXPECT_EQ(SpeedField(), field);
    EXPECT_EQ(SpeedColor(), c.color);
  }
  EXPECT_EQ(station.operatingMode, ModeReceive);
  EXPECT_EQ(station.synchroCount, 1);
  EXPECT_EQ(Positions(station.synchroSamples, 1, 20), std::string(20, '0'));
}

INSTANTIATE_TEST_SUITE_P(Batches, SynchroBatches, ::testing::ValuesIn(batchCases), NamedCase());

class Synchro : public ReceiverFixture {};

TEST_F(Synchro, StartShowsSeventy) { EXPECT_EQ(SpeedField(), " 70 "); }

TEST_F(Synchro, SpeedStepsAndBounds) {
  Window(4, 24, 78, 24);
  station.samplePeriod = 34;
  SpeedDown(1);
  EXPECT_EQ(station.samplePeriod, 35);
  EXPECT_EQ(SpeedField(), " 20\x19");
  SpeedDown(1);
  EXPECT_EQ(station.samplePeriod, 35);
  station.samplePeriod = 6;
  SpeedUp(1);
  EXPECT_EQ(station.samplePeriod, 5);
  EXPECT_EQ(SpeedField(), "140\x18");
  SpeedUp(1);
  EXPECT_EQ(station.samplePeriod, 5);
  EXPECT_EQ(SpeedField(), "140\x18");
}

// Through the tick: the synchro runs when the batch is full, before that
// tick's sample, and only in AUTO.
TEST_F(Synchro, TickRunsTheSynchroBeforeTheSample) {
  // The batch shortens the period to 9, which the counter reaches on this
  // very tick: the sample follows the synchro and goes into the new batch.
  SetBatch("1011100010111000101");
  station.rxTickCounter = 8;
  TimerInterrupt();
  EXPECT_EQ(station.samplePeriod, 9);
  EXPECT_EQ(station.synchroCount, 2);
  EXPECT_EQ(station.rxTickCounter, 0);

  station.autoSynchro = false;
  SetBatch("1101111111000110000");
  TimerInterrupt();
  EXPECT_EQ(station.samplePeriod, 9);
  EXPECT_EQ(station.synchroCount, 20);
}

// A whole receive chain at the locked speed: a dash of four samples shows
// "!" and keeps the period.
TEST_F(Synchro, LocksOnADashOfFourSamples) {
  // dot 1, dash 4 at period 10: K K K ...
  std::string k = "1111010111100";
  station.samplePeriod = 10;
  for (int i = 0; i < 6; i++) {
    for (char ch : k + "0") {
      lineLevel = ch == '1';
      for (int t = 0; t < 10; t++) TimerInterrupt();
    }
  }
  EXPECT_EQ(station.samplePeriod, 10);
  EXPECT_EQ(SpeedField(), " 70!");
  EXPECT_NE(textStream.find("KK"), std::string::npos) << textStream;
}

}  // namespace
