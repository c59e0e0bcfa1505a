// The simulated station's keying: PARIS timing, gaps, prosigns, the seeded
// variation and weighting, refusals; and the demo contact's recording.
#include "sim/cw_generator.h"

#include <gtest/gtest.h>

#include <cmath>

namespace sim {
namespace {

// The recording as "+N -N ..." in whole milliseconds.
std::string Shape(const Recording& recording) {
  std::string text;
  for (const Segment& s : recording.Segments()) {
    if (!text.empty()) text += ' ';
    text += (s.tone ? "+" : "-") + std::to_string(std::llround(static_cast<double>(s.nanoseconds) / 1e6));
  }
  return text;
}

Recording Keyed(const std::string& text, const CwKeying& keying, uint32_t seed = 1) {
  Recording recording;
  CwGenerator generator(seed);
  std::string error;
  EXPECT_TRUE(generator.Key(text, keying, recording, error)) << error;
  return recording;
}

TEST(CwGenerator, ParisTiming) {
  CwKeying keying;
  keying.wpm = 20;  // a dot of 60 ms
  EXPECT_EQ(Shape(Keyed("A", keying)), "+60 -60 +180 -180");
  // PARIS is 50 dots with its word gap; keyed alone it ends with the
  // character gap, 46 dots.
  EXPECT_EQ(Keyed("PARIS", keying).LengthNanoseconds(), int64_t{46} * 60 * 1000000);
  // A word gap is seven dots, however many blanks stand in the text.
  EXPECT_EQ(Shape(Keyed("E  E\nE", keying)), "+60 -420 +60 -420 +60 -180");
  keying.wpm = 12;
  EXPECT_EQ(Shape(Keyed("T", keying)), "+300 -300");
}

TEST(CwGenerator, ProsignsRunTogether) {
  std::vector<std::string> characters;
  std::string error;
  ASSERT_TRUE(TextToElements("k <ar> <SK>", characters, error));
  EXPECT_EQ(characters, (std::vector<std::string>{"-.-", " ", ".-.-.", " ", "...-.-"}));
  CwKeying keying;
  keying.wpm = 20;
  EXPECT_EQ(Shape(Keyed("<AR>", keying)), "+60 -60 +180 -60 +60 -60 +180 -60 +60 -180");
}

TEST(CwGenerator, RefusesTextWithoutMorse) {
  std::vector<std::string> characters;
  std::string error;
  EXPECT_FALSE(TextToElements("CQ # DE", characters, error));
  EXPECT_NE(error.find("'#' at position 4"), std::string::npos) << error;
  EXPECT_FALSE(TextToElements("CQ <AR", characters, error));
  EXPECT_FALSE(TextToElements("<>", characters, error));
  EXPECT_FALSE(TextToElements("<A#>", characters, error));
  EXPECT_FALSE(TextToElements("\xC3\xA9", characters, error));
  EXPECT_NE(error.find("0xC3"), std::string::npos) << error;
  Recording recording;
  CwGenerator generator(1);
  EXPECT_FALSE(generator.Key("E #", CwKeying{}, recording, error));
  EXPECT_TRUE(recording.Segments().empty());
}

TEST(CwGenerator, VariationStaysWithinItsBoundsAndIsSeeded) {
  CwKeying keying;
  keying.wpm = 25;  // 48 ms
  keying.variationPercent = 10;
  Recording ideal = Keyed("CQ DE QX2ABC", CwKeying{25});
  Recording varied = Keyed("CQ DE QX2ABC", keying, 7);
  ASSERT_EQ(ideal.Segments().size(), varied.Segments().size());
  bool anyDifferent = false;
  for (size_t i = 0; i < ideal.Segments().size(); i++) {
    double want = static_cast<double>(ideal.Segments()[i].nanoseconds);
    double got = static_cast<double>(varied.Segments()[i].nanoseconds);
    EXPECT_LE(std::fabs(got - want), 0.10 * want + 1) << "segment " << i;
    anyDifferent = anyDifferent || std::fabs(got - want) > 0.01 * want;
  }
  EXPECT_TRUE(anyDifferent);
  EXPECT_EQ(Keyed("CQ DE QX2ABC", keying, 7).ToText(), varied.ToText());
  EXPECT_NE(Keyed("CQ DE QX2ABC", keying, 8).ToText(), varied.ToText());
}

TEST(CwGenerator, WeightingLengthensMarksAndShortensGaps) {
  CwKeying keying;
  keying.wpm = 20;
  keying.weighting = 1.1;
  keying.dashRatio = 3.5;
  EXPECT_EQ(Shape(Keyed("A", keying)), "+66 -54 +231 -162");
}

TEST(CwGenerator, GapsAndSpeedChangeAsAsked) {
  struct Case {
    const char* text;
    CwKeying keying;
    const char* shape;
  };
  CwKeying gaps;
  gaps.wpm = 20;
  gaps.dashRatio = 3.3;
  gaps.elementGap = 0.8;
  gaps.characterGap = 3.5;
  gaps.wordGap = 8;
  CwKeying change;
  change.wpm = 20;
  change.changeToWpm = 30;  // a dot of 40 ms
  change.changeAtWord = 1;
  CwKeying late = change;
  late.changeAtWord = 2;
  CwKeying never = change;
  never.changeAtWord = 3;  // after the text's last word gap
  const Case cases[] = {
      {"A E", gaps, "+60 -48 +198 -480 +60 -210"},
      // The word gap that changes is still at the old speed.
      {"E E E", change, "+60 -420 +40 -280 +40 -120"},
      {"E E E", late, "+60 -420 +60 -420 +40 -120"},
      {"E E E", never, "+60 -420 +60 -420 +60 -180"},
  };
  for (const Case& c : cases) EXPECT_EQ(Shape(Keyed(c.text, c.keying)), c.shape) << c.text;
}

TEST(CwGenerator, HandKeyingDrawsTheOversProportions) {
  // Within half the variation of 3, 1, 3 and 7 dots, on both sides, the
  // same for a seed.
  double low[4] = {1e9, 1e9, 1e9, 1e9}, high[4] = {0, 0, 0, 0};
  const double ideal[4] = {3, 1, 3, 7};
  for (uint32_t seed = 1; seed <= 200; seed++) {
    CwKeying k = HandKeying(22, 20, seed);
    EXPECT_EQ(k.wpm, 22);
    EXPECT_EQ(k.variationPercent, 20);
    const double drawn[4] = {k.dashRatio, k.elementGap, k.characterGap, k.wordGap};
    for (int i = 0; i < 4; i++) {
      EXPECT_LE(std::fabs(drawn[i] - ideal[i]), 0.1 * ideal[i] + 1e-12) << i;
      low[i] = std::min(low[i], drawn[i] / ideal[i]);
      high[i] = std::max(high[i], drawn[i] / ideal[i]);
    }
  }
  for (int i = 0; i < 4; i++) {
    EXPECT_LT(low[i], 0.95) << i;
    EXPECT_GT(high[i], 1.05) << i;
  }
  EXPECT_EQ(HandKeying(20, 30, 5).dashRatio, HandKeying(20, 30, 5).dashRatio);
  EXPECT_NE(HandKeying(20, 30, 5).dashRatio, HandKeying(20, 30, 6).dashRatio);
  // Each proportion is its own draw.
  CwKeying k = HandKeying(20, 30, 9);
  EXPECT_NE(k.dashRatio / 3, k.characterGap / 3);
  EXPECT_NE(k.elementGap, k.wordGap / 7);
}

TEST(CwGenerator, SilenceJoinsTheGapBeforeIt) {
  Recording recording;
  CwGenerator generator(1);
  std::string error;
  CwKeying keying;
  keying.wpm = 20;
  generator.Silence(100, recording);
  generator.Silence(50, recording);
  ASSERT_TRUE(generator.Key("E", keying, recording, error));
  generator.Silence(1000, recording);
  EXPECT_EQ(Shape(recording), "-150 +60 -1180");
}

TEST(DemoStation, LoopsAContactOfChangingSpeeds) {
  Recording demo = MakeDemoRecording();
  ASSERT_GT(demo.LengthTicks(), 273u * 120);  // minutes of contact
  // It plays on past its end, from the start again.
  uint64_t length = demo.LengthTicks();
  int same = 0;
  for (uint64_t k = 1; k < 5000; k++) same += demo.ToneAtTick(k) == demo.ToneAtTick(k + length + 1) ? 1 : 0;
  EXPECT_GT(same, 4800);  // the loop's length is no whole number of ticks
  // The shortest and longest marks: dots of 12 to 35 wpm (34 to 100 ms,
  // give or take the fist), dashes of about three dots.
  int64_t shortest = INT64_MAX, longest = 0;
  for (const Segment& s : demo.Segments())
    if (s.tone) {
      shortest = std::min(shortest, s.nanoseconds);
      longest = std::max(longest, s.nanoseconds);
    }
  EXPECT_GT(shortest, 30 * 1000000);
  EXPECT_LT(shortest, 38 * 1000000);
  EXPECT_GT(longest, 250 * 1000000);
  EXPECT_LT(longest, 380 * 1000000);
  // The same contact every time.
  EXPECT_EQ(MakeDemoRecording().ToText(), demo.ToText());
}

}  // namespace
}  // namespace sim
