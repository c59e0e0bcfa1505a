// The speed synchro: batches, steps, bounds and the speed field.
#include "receiver/synchro.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "receiver/receiver.h"
#include "station/tick.h"
#include "tests/case_names.h"
#include "tests/receiver_fixture.h"

using namespace receiver_test;

namespace {

void SetBatch(const std::string& samples) {
  for (int p = 1; p <= 20; p++) stationReceiver.synchroSamples[p] = 0;
  for (size_t i = 0; i < samples.size(); i++) stationReceiver.synchroSamples[i + 1] = static_cast<uint8_t>(samples[i] - '0');
  stationReceiver.synchroCount = static_cast<uint8_t>(samples.size() + 1);
}

// The speed number and its indicator: screen columns 9..12 of row 24.
std::string SpeedField() { return ScreenText(24, 9, 12); }
// The receive speed in words per minute on the status box's top border.
std::string WpmField() { return ScreenText(23, 8, 16); }
int SpeedColor() { return AttrAt(9, 24) & 0x0F; }

struct BatchCase {
  const char* name;
  const char* batch;  // 19 samples
  bool fast;
  int periodBefore;
  int periodAfter;
  const char* field;  // "" when nothing is drawn
  int color;
  const char* wpm;  // the words per minute on the border above; "" when nothing is drawn
};

void PrintTo(const BatchCase& c, std::ostream* os) { *os << c.name; }

const BatchCase batchCases[] = {
    {"locked", "1011110001011110001", true, 10, 10, " 70!", 15, "  25 WPM "},
    {"locked slow", "1011110001011110001", false, 10, 10, " 70!", 15, "  25 WPM "},
    {"too long fast", "1101111111000110000", true, 10, 13, " 53\x19", 7, "  19 WPM "},
    {"too long slow", "1101111111000110000", false, 10, 11, " 63\x19", 7, "  22 WPM "},
    {"too short fast", "1011100010111000101", true, 10, 9, " 77\x18", 7, "  27 WPM "},
    {"too short slow", "1011100010111000101", false, 10, 9, " 77\x18", 7, "  27 WPM "},
    {"equal runs", "1110111011100011100", true, 10, 10, "", 0, ""},
    {"one run", "1111111000000000000", true, 10, 10, "", 0, ""},
    {"spaces only", "0000000000000000000", true, 10, 10, "", 0, ""},
        // The last run reaches position 19 and is closed by position 20.
    {"run closed by position 20", "1010101010101011111", true, 10, 11, " 63\x19", 7, "  22 WPM "},
    // AUTO F can step beyond 5..35: the bound is tested before the step.
    {"overshoot down", "1011111111111111111", true, 34, 47, " 14\x19", 7, "   5 WPM "},
    {"overshoot up", "1101000000000000000", true, 6, 4, "175\x18", 7, "  61 WPM "},
    {"at the upper bound", "1101111111000110000", true, 35, 35, "", 0, ""},
    {"at the lower bound", "1011100010111000101", true, 5, 5, "", 0, ""},
};

class SynchroBatches : public ReceiverFixture, public ::testing::WithParamInterface<BatchCase> {};

TEST_P(SynchroBatches, StepAndShow) {
  const BatchCase& c = GetParam();
  stationReceiver.fastSynchro = c.fast;
  stationReceiver.samplePeriod = static_cast<int16_t>(c.periodBefore);
  std::string before = SpeedField(), wpmBefore = WpmField();
  SetBatch(c.batch);
  stationReceiver.RunAutoSynchro();
  EXPECT_EQ(stationReceiver.samplePeriod, c.periodAfter);
  std::string field = c.field;
  if (field.empty()) {
    EXPECT_EQ(SpeedField(), before);
    EXPECT_EQ(WpmField(), wpmBefore);
  } else {
    EXPECT_EQ(SpeedField(), field);
    EXPECT_EQ(SpeedColor(), c.color);
    EXPECT_EQ(WpmField(), c.wpm);
  }
  EXPECT_EQ(station.operatingMode, ModeReceive);
  EXPECT_EQ(stationReceiver.synchroCount, 1);
  EXPECT_EQ(Positions(stationReceiver.synchroSamples, 1, 20), std::string(20, '0'));
}

INSTANTIATE_TEST_SUITE_P(Batches, SynchroBatches, ::testing::ValuesIn(batchCases), NamedCase());

class Synchro : public ReceiverFixture {};

TEST_F(Synchro, StartShowsSeventy) {
  EXPECT_EQ(SpeedField(), " 70 ");
  EXPECT_EQ(WpmField(), "  25 WPM ");
  // On the border: its line on either side, in the border's colour.
  EXPECT_EQ(ScreenText(23, 7, 7), "\xC4");
  EXPECT_EQ(ScreenText(23, 17, 17), "\xC4");
  EXPECT_EQ(AttrAt(10, 23), AttrAt(7, 23));
}

// Locked, a dash spans four samples: a dot of 4/3 samples, 1200 ms at 1 WPM.
TEST(ReceiveWpm, FromTheSamplePeriod) {
  struct Row {
    int period, wpm;
  } rows[] = {{3, 82}, {4, 61}, {5, 49}, {8, 31}, {10, 25}, {12, 20}, {15, 16}, {20, 12}, {35, 7}, {51, 5}, {0, 0}};
  for (const Row& r : rows) EXPECT_EQ(ReceiveWordsPerMinute(r.period), r.wpm) << "period " << r.period;
}

TEST_F(Synchro, SpeedStepsAndBounds) {
  Window(4, 24, 78, 24);
  stationReceiver.samplePeriod = 34;
  stationReceiver.SpeedDown(1);
  EXPECT_EQ(stationReceiver.samplePeriod, 35);
  EXPECT_EQ(SpeedField(), " 20\x19");
  stationReceiver.SpeedDown(1);
  EXPECT_EQ(stationReceiver.samplePeriod, 35);
  stationReceiver.samplePeriod = 6;
  stationReceiver.SpeedUp(1);
  EXPECT_EQ(stationReceiver.samplePeriod, 5);
  EXPECT_EQ(SpeedField(), "140\x18");
  stationReceiver.SpeedUp(1);
  EXPECT_EQ(stationReceiver.samplePeriod, 5);
  EXPECT_EQ(SpeedField(), "140\x18");
}

// Through the tick: the synchro runs when the batch is full, before that
// tick's sample, and only in AUTO.
TEST_F(Synchro, TickRunsTheSynchroBeforeTheSample) {
  // The batch shortens the period to 9, which the counter reaches on this
  // very tick: the sample follows the synchro and goes into the new batch.
  SetBatch("1011100010111000101");
  stationReceiver.rxTickCounter = 8;
  TimerInterrupt();
  EXPECT_EQ(stationReceiver.samplePeriod, 9);
  EXPECT_EQ(stationReceiver.synchroCount, 2);
  EXPECT_EQ(stationReceiver.rxTickCounter, 0);

  stationReceiver.autoSynchro = false;
  SetBatch("1101111111000110000");
  TimerInterrupt();
  EXPECT_EQ(stationReceiver.samplePeriod, 9);
  EXPECT_EQ(stationReceiver.synchroCount, 20);
}

// A whole receive chain at the locked speed: a dash of four samples shows
// "!" and keeps the period.
TEST_F(Synchro, LocksOnADashOfFourSamples) {
  // dot 1, dash 4 at period 10: K K K ...
  std::string k = "1111010111100";
  stationReceiver.samplePeriod = 10;
  for (int i = 0; i < 6; i++) {
    for (char ch : k + "0") {
      lineLevel = ch == '1';
      for (int t = 0; t < 10; t++) TimerInterrupt();
    }
  }
  EXPECT_EQ(stationReceiver.samplePeriod, 10);
  EXPECT_EQ(SpeedField(), " 70!");
  EXPECT_NE(textStream.find("KK"), std::string::npos) << textStream;
}

// A signal keyed at a steady speed in 1:3:7 timing: once the synchro has
// locked, the words per minute shown are those keyed, within the synchro's
// step of one tick a sample (a dash of 3.5 to 4.5 samples).
TEST_F(Synchro, ShowsTheWordsPerMinuteOfAKeyedSignal) {
  static const char* const paris[] = {".--.", ".-", ".-.", "..", "..."};
  for (int dot : {8, 12, 15, 20, 26}) {
    Start({"sim", "sim", "sim", "sim"});
    stationReceiver.samplePeriod = 10;
    std::vector<bool> line;
    auto level = [&line](bool on, int ticks) { line.insert(line.end(), static_cast<size_t>(ticks), on); };
    for (int word = 0; word < 12; word++) {
      for (const char* letter : paris) {
        for (const char* e = letter; *e; e++) {
          level(true, *e == '.' ? dot : 3 * dot);
          level(false, dot);
        }
        level(false, 2 * dot);
      }
      level(false, 4 * dot);
    }
    for (bool on : line) {
      lineLevel = on;
      TimerInterrupt();
    }
    double keyed = 1200.0 / (dot * 1000.0 * TimerDivisor / TimerClock);
    int shown = std::atoi(WpmField().c_str());
    EXPECT_EQ(shown, ReceiveWordsPerMinute(stationReceiver.samplePeriod)) << "dot " << dot;
    EXPECT_NEAR(shown, keyed, keyed * 0.125 + 0.5) << "dot " << dot << " ticks, period " << stationReceiver.samplePeriod;
  }
}

}  // namespace
