// The station's copy of generated QSOs in noise, a short cut of the audio
// copy benchmark (bench/audio_copy.cc, the same recordings): one seed, a
// few ratios for each of a few conditions, decoded with DecodeAudioFile as
// decode --audio does; a change that loses copy passes a cell's ceiling
// and fails. Beside it, the benchmark's genie and its scoring.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "bench/copy_cases.h"

namespace {

using bench::CopyCondition;

CopyCondition Condition(double wpm, double variation = 10, bool hand = false, double qsbDepth = 0) {
  CopyCondition c;
  c.wpm = wpm;
  c.variation = variation;
  c.hand = hand;
  c.qsbDepth = qsbDepth;
  c.qsbHz = qsbDepth > 0 ? 0.2 : 0.1;
  return c;
}

// The error rate (%) a cell may reach, for decode --audio as an operator
// runs it (the audio decoder) and for the line decoder's path
// (--line-decoder: the tone detector's decision through the receive chain
// of a status line). Each sits above what that path copies today (the
// comments: audio decoder / line decoder), with a margin for small changes
// of its timing; the weakest rows lie near the audio decoder's 5 % points,
// where the line decoder is not held (a ceiling of 100).
struct CopyCell {
  const char* what;
  CopyCondition condition;
  double snrDb;
  double ceiling, lineCeiling;
  bool sanitized;  // also run in the sanitizer builds (each cell is slower there)
};

const CopyCell cells[] = {
    // what                  condition                         dB  ceilings  sanitized      today
    {"clean 20 WPM", Condition(20), 6, 1, 1, false},                            // 0.0 / 0.0
    {"clean 20 WPM", Condition(20), -3, 1.5, 4, true},                          // 0.0 / 1.7
    {"clean 20 WPM", Condition(20), -6, 4, 8, false},                           // 1.3 / 4.8
    {"clean 20 WPM", Condition(20), -7.5, 7, 100, false},                // 3.5 / 13.5
    {"clean 35 WPM", Condition(35), 6, 1, 1.5, false},                          // 0.0 / 0.0
    {"clean 35 WPM", Condition(35), 0, 1.5, 7, true},                           // 0.0 / 4.3
    {"clean 35 WPM", Condition(35), -3, 5, 8, false},                           // 2.6 / 4.3
    {"clean 35 WPM", Condition(35), -4.8, 9, 100, false},                // 5.7 / 14.3
    {"hand-sent 20 %", Condition(20, 20, true), 20, 1, 17, false},              // 0.0 / 12.6
    {"hand-sent 20 %", Condition(20, 20, true), 10, 1, 9, true},                // 0.0 / 6.1
    {"hand-sent 20 %", Condition(20, 20, true), 6, 1, 10, false},               // 0.0 / 7.0
    {"hand-sent 20 %", Condition(20, 20, true), -6, 14, 100, false},       // 9.6 / 13.0
    {"fading 0.8 at 0.2 Hz", Condition(20, 10, false, 0.8), 20, 1, 7, false},   // 0.0 / 4.8
    {"fading 0.8 at 0.2 Hz", Condition(20, 10, false, 0.8), 10, 1.5, 9, true},  // 0.0 / 6.5
    {"fading 0.8 at 0.2 Hz", Condition(20, 10, false, 0.8), 6, 4, 14, false},   // 1.7 / 10.4
    {"fading 0.8 at 0.2 Hz", Condition(20, 10, false, 0.8), 3, 13, 100, false},  // 8.3 / 26.5
};

bool Sanitized() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  return true;
#else
  return false;
#endif
}

class AudioCopy : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/tonekey_copy_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { ASSERT_EQ(std::system(("rm -rf '" + dir_ + "'").c_str()), 0); }

  std::string dir_;
};

TEST_F(AudioCopy, StaysUnderEachCellsCeiling) {
  for (const CopyCell& cell : cells) {
    if (Sanitized() && !cell.sanitized) continue;
    SCOPED_TRACE(std::string(cell.what) + " at " + std::to_string(cell.snrDb) + " dB");
    bench::CopySignal signal;
    std::string error, copy;
    ASSERT_TRUE(bench::MakeCopySignal(cell.condition, 1, signal, error)) << error;
    audio::CwAudioOptions options = bench::CopyAudioOptions(cell.condition, signal, cell.snrDb, cell.condition.rate);
    std::vector<float> samples = bench::CopyAudio(signal.keying, options);
    double rates[2];
    for (bool line : {false, true}) {
      ASSERT_TRUE(bench::StationCopy(samples, cell.condition.rate, dir_ + "/a.wav", line, copy, error)) << error;
      double rate = rates[line] = bench::CopyErrorRate(signal.reference, copy);
      EXPECT_LE(rate, line ? cell.lineCeiling : cell.ceiling)
          << (line ? "line decoder\n" : "") << "sent " << signal.reference << "\ncopy " << copy;
    }
    // What the table's ceilings are set from.
    std::printf("  %-20s %+5.1f dB: %5.1f %% (ceiling %g), line decoder %5.1f %% (%g)\n", cell.what, cell.snrDb,
                rates[0], cell.ceiling, rates[1], cell.lineCeiling);
  }
}

// The genie, told the grid, copies every condition exactly without noise,
// and loses it in noise far below its limit; so its 5 % points in the
// benchmark measure the noise, not a fault of its grid.
TEST(CopyGenie, ExactInClearAudioLostInDeepNoise) {
  CopyCondition change = Condition(18);
  change.changeToWpm = 28;
  CopyCondition qrm = Condition(20);
  qrm.qrm = true;
  CopyCondition wide = Condition(25);
  wide.rate = 48000;
  const CopyCondition conditions[] = {Condition(15), Condition(35), Condition(20, 30, true),
                                      Condition(20, 10, false, 0.8), change, qrm, wide};
  // Each condition on one of the three texts, in turn; the sanitizer
  // builds take the first two.
  for (size_t i = 0; i < std::size(conditions) && (!Sanitized() || i < 2); i++) {
    const CopyCondition& c = conditions[i];
    {
      const int seed = static_cast<int>(i % 3) + 1;
      SCOPED_TRACE(std::to_string(c.wpm) + " WPM seed " + std::to_string(seed));
      bench::CopySignal signal;
      std::string error;
      ASSERT_TRUE(bench::MakeCopySignal(c, seed, signal, error)) << error;
      for (double snr : {30.0, -20.0}) {
        audio::CwAudioOptions options = bench::CopyAudioOptions(c, signal, snr, c.rate);
        std::string copy = bench::GenieCopyOf(bench::CopyAudio(signal.keying, options), signal.keying, options,
                                              signal.grid);
        double rate = bench::CopyErrorRate(signal.reference, copy);
        if (snr > 0) {
          // The preamble too: nothing before the text is lost.
          EXPECT_EQ(copy, "VVV VVV VVV " + signal.reference);
        } else {
          EXPECT_GT(rate, 30) << copy;
        }
      }
    }
  }
}

TEST(CopyGenie, RefusesAGridThatIsNotTheTexts) {
  sim::Recording recording;
  sim::CwGenerator generator(1);
  std::string error;
  ASSERT_TRUE(generator.Key("EE", sim::CwKeying{}, recording, error));
  EXPECT_TRUE(bench::GenieGrid(recording, "E", error).empty());
  EXPECT_NE(error.find("2 marks"), std::string::npos) << error;
  // Read as "I": a dot slot, the gap between the elements as one slot
  // (however long it was keyed), a dot slot, and the silence after in
  // slots of the last dot.
  std::vector<bench::GenieSlot> grid = bench::GenieGrid(recording, "I", error);
  ASSERT_EQ(grid.size(), 6u) << error;
  EXPECT_EQ(grid[0].end, 60000000);
  EXPECT_EQ(grid[2].start, 240000000);
  EXPECT_EQ(grid.back().end, recording.LengthNanoseconds());
}

// The scores: the edit distance with the copy's start free, and the edits
// found where the reference has them.
TEST(CopyScore, CountsEditsWhereTheyFall) {
  struct Case {
    const char* copy;
    double rate;   // % of the 10 characters
    int errorsAt;  // the index that takes the edit, -1 for none
  };
  const Case cases[] = {
      {"ABCDEFGHIJ", 0, -1},
      {"VVV VVV ABCDEFGHIJ", 0, -1},  // what comes before is free
      {"ABCXEFGHIJ", 10, 3},          // changed
      {"ABCEFGHIJ", 10, 3},           // dropped
      {"ABCDXEFGHIJ", 10, 4},         // added before E
      {"ABCDEFGHIJXX", 20, 10},       // added at the end
      {"", 100, 0},
      {"XXXXXXXXXXXXXXXXXXXXXXXX", 100, 0},  // at most 100 %
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.copy);
    EXPECT_DOUBLE_EQ(bench::CopyErrorRate("ABCDEFGHIJ", c.copy), c.rate);
    std::vector<int> errors = bench::ErrorsAlong("ABCDEFGHIJ", c.copy);
    if (c.errorsAt >= 0) {
      EXPECT_GT(errors[static_cast<size_t>(c.errorsAt)], 0);
    }
    int total = 0;
    for (int e : errors) total += e;
    EXPECT_EQ(total, static_cast<int>(bench::SuffixDistance("ABCDEFGHIJ", c.copy)));
  }
  // Lost at a change at index 4: the edits of the twelve from there.
  EXPECT_EQ(bench::LostAtChange("ABCDEFGHIJ", "ABCXXXXXIJ", 4), 4);
  EXPECT_EQ(bench::LostAtChange("ABCDEFGHIJ", "XBCDEFGHIJ", 4), 0);
}

// The benchmark's speed change falls inside the text, at a word gap.
TEST(CopyCases, SpeedChangesAtAWordGapOfTheText) {
  CopyCondition c = Condition(18);
  c.changeToWpm = 28;
  for (int seed : {1, 2, 3}) {
    bench::CopySignal signal;
    std::string error;
    ASSERT_TRUE(bench::MakeCopySignal(c, seed, signal, error)) << error;
    ASSERT_GT(signal.changeAt, 50u);
    ASSERT_LT(signal.changeAt, signal.reference.size() - 50);
    EXPECT_EQ(signal.reference[signal.changeAt - 1], ' ');
    // The last mark is a 28 WPM element (a dot of 42.9 ms, a dash of
    // 128.6), the first an 18 WPM one (66.7 ms, 200), within the 10 %.
    std::vector<sim::Segment> segments = signal.keying.Segments();
    double first = static_cast<double>(segments[1].nanoseconds) / 1e6;
    double last = static_cast<double>(segments[segments.size() - 2].nanoseconds) / 1e6;
    EXPECT_TRUE(std::fabs(first - 66.7) < 7 || std::fabs(first - 200) < 21) << first;
    EXPECT_TRUE(std::fabs(last - 42.9) < 5 || std::fabs(last - 128.6) < 13) << last;
  }
}

}  // namespace
