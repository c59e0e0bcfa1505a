// The offline commands: recordings made by make-recording decode to their
// text, the options change the start values, and bad input is refused.
#include "station/offline.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "sim/cw_generator.h"
#include "sim/recording.h"
#include "tests/offline_commands.h"

namespace {

std::string Repeated(const std::string& text, int times) {
  std::string out;
  for (int i = 0; i < times; i++) out += text;
  return out;
}

class Tools : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/tonekey_tools_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    for (const std::string& file : files_) std::remove(file.c_str());
    rmdir(dir_.c_str());
  }
  std::string Path(const std::string& name) {
    files_.push_back(dir_ + "/" + name);
    return files_.back();
  }
  std::string Write(const std::string& name, const std::string& contents) {
    std::string path = Path(name);
    std::ofstream(path) << contents;
    return path;
  }
  // The copy line of a decode (without its newline), normalized.
  static std::string CopyLine(const CommandOutcome& run) {
    EXPECT_EQ(run.status, 0) << run.err;
    std::string line = run.out.substr(0, run.out.find('\n'));
    return NormalizeCopy(line);
  }
  std::string dir_;
  std::vector<std::string> files_;
};

TEST_F(Tools, ExpectedCopyIsWhatTheTextWindowShows) {
  EXPECT_EQ(ExpectedCopy("cq de qx2abc <AR> ur rst 599 = 73 <SK> <BK> 0 1, ."),
            "CQ DE QX2ABC AR UR RST 599 = 73 SK BK 0 1, .");
  EXPECT_EQ(ExpectedCopy("<SN>"), "\xFB");
}

// Known text at speeds across the synchro's range, with a human-like
// variation: after a few groups to lock on, the copy is the text.
TEST_F(Tools, GeneratedRecordingsDecodeToTheirText) {
  const std::string text = "CQ CQ DE QX2ABC QX2ABC K UR RST 599 5NN = NAME TOM <AR> 73 <SK>";
  for (int wpm : {12, 18, 25, 30, 35}) {
    SCOPED_TRACE("wpm " + std::to_string(wpm));
    std::string path = Path("r" + std::to_string(wpm) + ".txt");
    CommandOutcome made = MakeRecording({"--text", "VVV VVV VVV " + text, "--wpm", std::to_string(wpm), "--variation", "5",
                              "--seed", std::to_string(wpm), "--output", path});
    ASSERT_EQ(made.status, 0) << made.err;
    std::string copy = CopyLine(Decode({path}));
    std::string expected = "CQ CQ DE QX2ABC QX2ABC K UR RST 599 5NN = NAME TOM AR 73 SK";
    ASSERT_GE(copy.size(), expected.size()) << copy;
    EXPECT_EQ(copy.substr(copy.size() - expected.size()), expected) << copy;
  }
}

TEST_F(Tools, ManualAtTheRightPeriodCopiesFromTheStart) {
  std::string path = Path("slow.txt");
  ASSERT_EQ(MakeRecording({"--text", "TEST DE QY7XYZ", "--wpm", "12", "--output", path}).status, 0);
  // 12 wpm: a dash of 300 ms spans four samples of 20 ticks.
  CommandOutcome run = Decode({"--manual", "--period", "20", "--screen", path});
  EXPECT_EQ(CopyLine(run), "TEST DE QY7XYZ");
  EXPECT_NE(run.out.find("SPEED: 35 "), std::string::npos);
  EXPECT_NE(run.out.find("SYNCHRO: MANUAL"), std::string::npos);
}

TEST_F(Tools, WordSeparationDecidesTheBlanks) {
  std::string path = Path("e.txt");
  ASSERT_EQ(MakeRecording({"--text", "E E E", "--wpm", "20", "--output", path}).status, 0);
  // Dots alone never move the synchro: the period stays 10 (36.6 ms), and a
  // word gap of 420 ms is 11 or 12 samples.
  EXPECT_EQ(CopyLine(Decode({path})), "E E E");
  EXPECT_EQ(CopyLine(Decode({"--wordsep", "20", path})), "EEE");
}

TEST_F(Tools, ScreenIsTheFinalMainScreen) {
  std::string path = Path("k.txt");
  ASSERT_EQ(MakeRecording({"--text", "K", "--wpm", "25", "--output", path}).status, 0);
  CommandOutcome run = Decode({"--slow", "--wordsep", "9", "--screen", path});
  ASSERT_EQ(run.status, 0) << run.err;
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t nl; (nl = run.out.find('\n', start)) != std::string::npos; start = nl + 1)
    lines.push_back(run.out.substr(start, nl - start));
  ASSERT_EQ(lines.size(), 26u);
  EXPECT_EQ(NormalizeCopy(lines[0]), "K");
  EXPECT_EQ(lines[1].substr(0, 3), "\u250C");  // the INPUT box's corner, as UTF-8
  EXPECT_EQ(lines[10].substr(0, 8), "\u2502   K ");  // TEXT window, row 10: the idle blank, then K
  EXPECT_NE(lines[24].find("SYNCHRO: AUTO S"), std::string::npos);
  EXPECT_NE(lines[24].find("WORD-SEP:  9"), std::string::npos);
  EXPECT_NE(lines[24].find("RX: COM3/CTS"), std::string::npos);
}

// A path with a comma (where a simulated port's options would split) is
// read all the same, with the same copy and screen.
TEST_F(Tools, PathWithACommaDecodesTheSame) {
  std::string plain = Path("plain.txt"), comma = Path("with,comma.txt");
  for (const std::string& path : {plain, comma})
    ASSERT_EQ(MakeRecording({"--text", "VVV CQ DE QX2ABC", "--wpm", "22", "--variation", "8", "--output", path})
                  .status,
              0);
  CommandOutcome a = Decode({"--screen", plain}), b = Decode({"--screen", comma});
  EXPECT_EQ(a.status, 0);
  EXPECT_EQ(b.status, 0) << b.err;
  EXPECT_EQ(a.out, b.out);
  EXPECT_NE(NormalizeCopy(a.out.substr(0, a.out.find('\n'))).find("CQ DE QX2ABC"), std::string::npos) << a.out;
}

TEST_F(Tools, EmptyRecordingDecodesToNothing) {
  CommandOutcome run = Decode({Write("empty.txt", "# nothing\n")});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "\n");
}

TEST_F(Tools, BadInputIsRefusedWithStatus2) {
  std::string bad = Write("bad.txt", "+60 -60\n+180 -6O\n");
  CommandOutcome run = Decode({bad});
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.err.find(bad + ":2:"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("-6O"), std::string::npos) << run.err;
  EXPECT_TRUE(run.out.empty());

  run = Decode({dir_});
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.err, "tonekey: " + dir_ + ": is a directory, not a plain file\n");

  run = Decode({dir_ + "/missing.txt"});
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.err, "tonekey: " + dir_ + "/missing.txt: cannot be read: No such file or directory\n");

  for (std::vector<std::string> args : std::vector<std::vector<std::string>>{
           {}, {"--period", "0", bad}, {"--period"}, {"--wordsep", "2", bad}, {"--wordsep", "x", bad},
           {"--fast", bad}, {bad, bad}}) {
    EXPECT_EQ(Decode(args).status, 2);
  }
}

// What is not a recording, whole or cut short anywhere, is refused with
// status 2 and the place and reason, its bytes shown escaped; nothing is
// decoded from it.
TEST_F(Tools, GarbageAndCutRecordingsAreRefused) {
  std::string good = "# a recording\n+60 -60 +180 -60\n+60.25 -420\n";
  struct Case {
    const char* what;
    std::string contents;
    std::string message;  // after "tonekey: FILE:"
  } cases[] = {
      {"binary", std::string("\x7F" "ELF\x02\x01\x01\0\0\0", 10), "1: '\\x7FELF\\x02\\x01\\x01\\x00\\x00\\x00' is not a segment"},
      {"an escape sequence", "+60 \x1B[2J\x1B]0;x\x07 -60\n", "1: '\\x1B[2J\\x1B]0;x\\x07' is not a segment"},
      {"cut after a sign", good.substr(0, good.find("+60.25") + 1), "3: '+' is not a segment"},
      {"cut after the fraction's dot of nothing", "+60 -.", "1: '-.' is not a segment"},
      {"a NUL in a number", std::string("+6\0" "0", 4), "1: '+6\\x000' is not a segment"},
      {"too long", "+600000000 -600000000 +1", "1: the recording is too long"},
      // Found after pieces of the file have been decoded.
      {"garbage far into the file", Repeated(good, 6000) + "+60 -6O\n", "18001: '-6O' is not a segment"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string path = Write("garbage.txt", c.contents);
    CommandOutcome run = Decode({"--screen", path});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err.rfind("tonekey: " + path + ":" + c.message, 0), 0u) << run.err;
    EXPECT_TRUE(run.out.empty());
  }
  // Cut at a line's end or inside a number, it is a shorter recording.
  for (size_t cut : {good.find('\n') + 1, good.find("25")}) {
    std::string path = Write("cut.txt", good.substr(0, cut));
    EXPECT_EQ(Decode({path}).status, 0) << good.substr(0, cut);
  }
}

TEST_F(Tools, MakeRecordingRefusesWhatItCannotKey) {
  CommandOutcome run = MakeRecording({"--text", "CQ # DE"});
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.err.find("'#'"), std::string::npos) << run.err;
  EXPECT_EQ(MakeRecording({"--text", "CQ <AR"}).status, 2);
  EXPECT_EQ(MakeRecording({"--wpm", "20"}).status, 2);
  EXPECT_EQ(MakeRecording({"--text", "E", "--wpm", "100"}).status, 2);
  EXPECT_EQ(MakeRecording({"--text", "E", "--variation", "-1"}).status, 2);
  EXPECT_EQ(MakeRecording({"--text", "E", "--output", dir_ + "/no/such/dir.txt"}).status, 2);
}

TEST_F(Tools, MakeRecordingWritesARecordingThatParses) {
  CommandOutcome run = MakeRecording({"--text", "EE", "--wpm", "20", "--lead", "100", "--tail", "300"});
  ASSERT_EQ(run.status, 0);
  sim::Recording recording;
  std::string error;
  ASSERT_TRUE(sim::Recording::ParseText(run.out, "out", recording, error)) << error;
  // 100 lead, dot, 3-dot gap, dot, 3-dot gap and the tail, at 60 ms a dot.
  ASSERT_EQ(recording.Segments().size(), 5u);
  EXPECT_EQ(recording.LengthNanoseconds(), int64_t{100 + 60 + 180 + 60 + 180 + 300} * 1000000);
}

// The demo contact, decoded by the receive chain: most of it comes through.
TEST_F(Tools, DemoContactDecodes) {
  sim::Recording demo = sim::MakeDemoRecording();
  std::string path = Write("demo.txt", demo.ToText());
  std::string copy = CopyLine(Decode({path}));
  for (const char* phrase : {"CQ CQ CQ DE QX2ABC", "QX2ABC DE QY7XYZ", "NAME ANNA", "QTH RIVERTON", "73"})
    EXPECT_NE(copy.find(phrase), std::string::npos) << phrase << " in " << copy;
}

}  // namespace
