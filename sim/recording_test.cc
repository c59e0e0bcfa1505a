#include "sim/recording.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

using sim::Recording;

namespace {

Recording Parse(const std::string& text) {
  Recording r;
  std::string error;
  EXPECT_TRUE(Recording::ParseText(text, "t.txt", r, error)) << error;
  return r;
}

// Tick k lies at k * 3.66163 ms.
TEST(Recording, TickReadsTheSegmentContainingItsInstant) {
  Recording r = Parse("+10 -5\n+3.5  # a comment\n");
  struct Case {
    uint64_t tick;
    bool tone;
  } cases[] = {{1, true}, {2, true}, {3, false}, {4, false}, {5, true}, {6, false}, {100, false}};
  for (const Case& c : cases) EXPECT_EQ(r.ToneAtTick(c.tick), c.tone) << "tick " << c.tick;
  EXPECT_EQ(r.LengthTicks(), 5u);  // 18.5 ms: ticks 1..5 (tick 5 at 18.31 ms)
}

TEST(Recording, BoundaryBelongsToTheLaterSegment) {
  // Tick 1193182 lies at exactly 4369 s.
  Recording r = Parse("+4369000 -1");
  EXPECT_TRUE(r.ToneAtTick(1193181));
  EXPECT_FALSE(r.ToneAtTick(1193182));
}

TEST(Recording, LoopingRecordingStartsOver) {
  Recording r = Parse("+5 -5");
  r.SetLoop(true);
  EXPECT_TRUE(r.ToneAtTick(1));     // 3.66 ms
  EXPECT_FALSE(r.ToneAtTick(2));    // 7.32 ms
  EXPECT_TRUE(r.ToneAtTick(3));     // 10.98 ms -> 0.98 ms
}

// SteadyThroughTick against ToneAtTick tick by tick: the last tick of the
// level read at k, and past the end of a recording that does not loop
// (ending in silence) no change at all.
TEST(Recording, SteadyThroughTickEndsWhereTheLevelChanges) {
  struct Case {
    const char* text;
    bool loop;
  } cases[] = {
      {"+10 -5\n+3.5 -20 +8", false}, {"+10 -5\n+3.5 -20 +8", true}, {"-7.3 +3.6621 -0.5 +40 -11", false},
      {"+4369000 -1", false},        {"+5 -5", true},               {"-12", false},
      {"+5", true},
  };
  for (const Case& c : cases) {
    Recording r = Parse(c.text);
    r.SetLoop(c.loop);
    uint64_t span = c.loop ? 3 * r.LengthTicks() + 5 : r.LengthTicks() + 5;
    if (span > 2000) span = 2000;
    for (uint64_t k = 0; k < span; k++) {
      bool level = r.ToneAtTick(k);
      uint64_t last = k;
      while (last < k + 4000 && r.ToneAtTick(last + 1) == level) last++;
      uint64_t steady = r.SteadyThroughTick(k);
      if (last == k + 4000)
        EXPECT_GE(steady, last) << c.text << (c.loop ? " looped" : "") << " tick " << k;
      else
        EXPECT_EQ(steady, last) << c.text << (c.loop ? " looped" : "") << " tick " << k;
    }
  }
  Recording silent = Parse("+10 -5");
  EXPECT_EQ(silent.SteadyThroughTick(5), UINT64_MAX);
  EXPECT_EQ(Recording{}.SteadyThroughTick(1), UINT64_MAX);
  EXPECT_EQ(Parse("+4369000 -1").SteadyThroughTick(7), 1193181u);  // the boundary tick is the later segment's
}

TEST(Recording, MalformedTextIsRefusedWithLineAndReason) {
  // A segment longer than the longest recording (1e9 ms) is no segment.
  const char* bad[] = {"+10\n-5x\n", "10\n", "+\n", "+1.2.3\n", "-.\n", "+99999999999999999999\n", "-1000000001\n"};
  for (const char* text : bad) {
    Recording r;
    std::string error;
    EXPECT_FALSE(Recording::ParseText(text, "bad.txt", r, error)) << text;
    EXPECT_NE(error.find("bad.txt:"), std::string::npos) << error;
    EXPECT_NE(error.find("is not a segment"), std::string::npos) << error;
  }
  Recording r;
  std::string error;
  Recording::ParseText("+1\n\n-2 +3 junk", "bad.txt", r, error);
  EXPECT_NE(error.find("bad.txt:3:"), std::string::npos) << error;
}

TEST(Recording, MessagesShowNoRawBytes) {
  Recording r;
  std::string error;
  EXPECT_FALSE(Recording::ParseText(std::string("+1 \x1b[2J\x01") + std::string(100, 'z'), "bin", r, error));
  EXPECT_EQ(error.find('\x1b'), std::string::npos) << error;
  EXPECT_NE(error.find("\\x1B[2J\\x01"), std::string::npos) << error;
  EXPECT_LT(error.size(), 120u);
}

// A file is read in pieces: wherever a piece ends, in a token, a comment
// or a line end, the reader comes to the same segments or the same refusal
// as it does on the whole text.
TEST(Recording, TextReadInPiecesReadsAsWhole) {
  const std::string texts[] = {
      "+10 -5\n+3.5  # a comment +99\n-0.0000005 +1.9999995\r\n-7\t+8\v-9\f+12.25",
      "# only a comment\n\n",
      "+1 -2\n+3 -4 +5x -6\n",
      "+1\n-2\n+\n",
      "-1 +" + std::string(40, '1') + "\n",
      "+1 -2 +3.4.5",
      // Every count of whole and fraction digits, and the longest token
      // of each length that is read at once.
      "+1 -12 +123 -1234 +12345 -123456 +1234567 -12345678 +123456789 -98765432.1\n"
      "+0.1 -0.12 +0.123 -0.1234 +0.12345 -0.123456 +0.1234567 -99999999.999999 +1. -.5 +007.070 -09.90#\n",
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    Recording whole;
    std::string wholeError;
    bool wholeOk = Recording::ParseText(text, "p.txt", whole, wholeError);
    for (size_t cut = 0; cut <= text.size(); cut++) {
      Recording pieces;
      std::string error;
      sim::RecordingReader reader("p.txt", pieces);
      bool ok = reader.Feed(text.data(), cut, error) && reader.Feed(text.data() + cut, text.size() - cut, error) &&
                reader.Finish(error);
      ASSERT_EQ(ok, wholeOk) << "cut at " << cut << ": " << error;
      EXPECT_EQ(error, wholeError) << "cut at " << cut;
      EXPECT_EQ(pieces.ToText(), whole.ToText()) << "cut at " << cut;
    }
  }
}

TEST(Recording, SegmentsAtTheSameLevelJoin) {
  Recording r = Parse("-5 -5 +1 +2.5 +0.5 -1");
  EXPECT_EQ(r.ToText(), "-10\n+4\n-1\n");
  EXPECT_FALSE(r.ToneAtTick(2));  // 7.3 ms
  EXPECT_TRUE(r.ToneAtTick(3));   // 11.0 ms
}

TEST(Recording, TextFormRoundTrips) {
  Recording r = Parse("+12.25 -0.000001 +7");
  Recording back = Parse(r.ToText());
  ASSERT_EQ(back.Segments().size(), 3u);
  EXPECT_EQ(back.Segments()[0].nanoseconds, 12250000);
  EXPECT_EQ(back.Segments()[1].nanoseconds, 1);
  EXPECT_EQ(back.LengthNanoseconds(), r.LengthNanoseconds());
}

}  // namespace

namespace {

// What is named as a recording is read only as far as a recording can go:
// a device that never ends, a FIFO and a huge file are refused, not read
// into memory without end (or waited on for good).
TEST(Recording, FilesThatCannotBeRecordingsAreRefused) {
  char dir[] = "/tmp/tonekey-recording-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  std::string fifo = std::string(dir) + "/fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::string huge = std::string(dir) + "/huge.txt";
  {
    FILE* f = std::fopen(huge.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    ASSERT_EQ(truncate(huge.c_str(), (off_t{64} << 20) + 1), 0);  // sparse: no disk used
  }
  struct Case {
    std::string path;
    std::string message;
  } cases[] = {
      {"/dev/zero", "/dev/zero: is a character device, not a plain file"},
      {fifo, fifo + ": is a FIFO, not a plain file"},
      {dir, std::string(dir) + ": is a directory, not a plain file"},
      {huge, huge + ": too large for a recording (more than 64 MiB)"},
      {std::string(dir) + "/none.txt", std::string(dir) + "/none.txt: cannot be read: No such file or directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    Recording r;
    std::string error;
    EXPECT_FALSE(Recording::ParseFile(c.path, r, error));
    EXPECT_EQ(error, c.message);
  }
  unlink(fifo.c_str());
  unlink(huge.c_str());
  rmdir(dir);
}

}  // namespace

namespace {

// For each tick k up to past the end, the first tick after it whose level
// differs, walked back from the end of the whole recording; UINT64_MAX
// when none does.
std::vector<uint64_t> WalkedChanges(const Recording& r) {
  uint64_t last = r.LengthTicks() + 2;
  std::vector<uint64_t> next(last + 1, UINT64_MAX);
  for (uint64_t k = last; k-- > 0;)
    next[k] = r.ToneAtTick(k + 1) != r.ToneAtTick(k) ? k + 1 : next[k + 1];
  return next;
}

// A line played as it is read reads what the whole recording reads at
// every tick, also after looking ahead; tells the next change exactly once
// all is read, and never past it before: whatever the pieces, segments
// shorter than a tick, and boundaries on a tick included.
TEST(RecordedLine, PlaysAsTheWholeRecordingReads) {
  const std::string texts[] = {
      "+10 -5\n+3.5  # a comment\n",
      "-20 +60 -60 +180 -60 +60 -420 +60\n",
      "+1 -1 +1 -1 +2 -2 +3 -3 +4 -4 +5 -5 +6 -6 +7 -7 -8 +3.661 -3.662 +3.663 -100 +0 -0 +50",
      "+4369000 -1 +3.661629 -7.323258 +0.000001 -10",  // ends on and just off tick instants
      "-5 -5 +1 +2.5 +0.5 -1",
      "+0.5 -0.5",  // no tick inside
      "",
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    Recording whole = Parse(text);
    std::vector<uint64_t> walked = WalkedChanges(whole);
    for (size_t piece : {size_t{1}, size_t{4}, size_t{11}, text.size() + 1}) {
      SCOPED_TRACE("pieces of " + std::to_string(piece));
      sim::RecordedLine line;
      sim::RecordingReader reader("t.txt", line);
      std::string error;
      uint64_t k = 1;
      auto play = [&](bool finished) {
        for (; k <= line.KnownTicks(); k++) {
          // A look a few ticks ahead, as a forecast takes, before the tick.
          if (line.Tells(k + 5)) {
            ASSERT_EQ(line.ToneAtTick(k + 5), whole.ToneAtTick(k + 5)) << "tick " << k + 5;
          }
          ASSERT_EQ(line.ToneAtTick(k), whole.ToneAtTick(k)) << "tick " << k;
          uint64_t next = line.NextChangeTick(k);
          if (finished)
            ASSERT_EQ(next, walked[k]) << "tick " << k;
          else
            ASSERT_TRUE(next > k && next <= walked[k] && next <= line.KnownTicks() + 1) << "tick " << k << ": " << next;
        }
      };
      for (size_t at = 0; at < text.size(); at += piece) {
        ASSERT_TRUE(reader.Feed(text.data() + at, std::min(piece, text.size() - at), error)) << error;
        play(false);
      }
      ASSERT_TRUE(reader.Finish(error)) << error;
      line.Finish();
      play(true);
      EXPECT_EQ(line.KnownTicks(), whole.LengthTicks());
      EXPECT_FALSE(line.ToneAtTick(k));
      EXPECT_EQ(line.NextChangeTick(k), UINT64_MAX);
    }
  }
}

// What has been played is let go: however long the recording, the line
// holds no more than the runs of a piece and the one being played.
TEST(RecordedLine, HoldsOnlyWhatIsStillToBePlayed) {
  std::string piece;
  for (int i = 0; i < 1000; i++) piece += "+60 -60 +180 -60\n";
  sim::RecordedLine line;
  sim::RecordingReader reader("t.txt", line);
  std::string error;
  uint64_t k = 1;
  for (int round = 0; round < 100; round++) {
    ASSERT_TRUE(reader.Feed(piece.data(), piece.size(), error)) << error;
    EXPECT_LE(line.HeldRuns(), 4001u) << "round " << round;
    for (; k <= line.KnownTicks(); k++) line.ToneAtTick(k);
  }
}

}  // namespace
