// The transcript: how characters become lines, the writer that puts them
// in the file while the station runs, and a write that fails.
#include "logbook/transcript.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <chrono>
#include <thread>

#include "tests/file_fixture.h"

namespace {

constexpr int64_t Noon = 1714564800000;  // 2024-05-01 12:00:00 UTC

struct Char {
  int64_t afterMs;  // since noon
  char direction;   // 'R' or 'T'
  const char* text;  // one event per byte
};

std::string LinesOf(std::initializer_list<Char> chars, int64_t idleAt = -1) {
  TranscriptLines lines;
  std::string out;
  for (const Char& c : chars)
    for (const char* p = c.text; *p; p++) lines.Add(Noon + c.afterMs, c.direction, static_cast<uint8_t>(*p), out);
  if (idleAt >= 0) {
    lines.Idle(Noon + idleAt, out);
  } else {
    lines.End(out);
  }
  return out;
}

TEST(TranscriptLines, NewLineOnTurnOverOrAfterTenSecondsOfQuiet) {
  struct Case {
    const char* what;
    std::string lines, expected;
  } cases[] = {
      {"one over", LinesOf({{0, 'R', "CQ"}, {900, 'R', " "}, {1500, 'R', "DE"}}),
       "2024-05-01 12:00:00Z RX CQ DE\n"},
      {"the turn to sending and back",
       LinesOf({{0, 'R', "K"}, {2000, 'T', "QX9"}, {3000, 'T', " "}, {61500, 'R', "R"}}),
       "2024-05-01 12:00:00Z RX K\n2024-05-01 12:00:02Z TX QX9\n2024-05-01 12:01:01Z RX R\n"},
      {"exactly 10 s apart stays on the line", LinesOf({{0, 'R', "A"}, {10000, 'R', "B"}}),
       "2024-05-01 12:00:00Z RX AB\n"},
      {"more than 10 s apart", LinesOf({{0, 'R', "A"}, {10001, 'R', "B"}}),
       "2024-05-01 12:00:00Z RX A\n2024-05-01 12:00:10Z RX B\n"},
      {"the blank of a word gap does not keep the line going",
       LinesOf({{0, 'R', "A"}, {9000, 'R', " "}, {10500, 'R', "B"}}),
       "2024-05-01 12:00:00Z RX A\n2024-05-01 12:00:10Z RX B\n"},
      {"blanks: one between words, none at either end",
       LinesOf({{0, 'T', "  CQ"}, {100, 'T', "   "}, {200, 'T', "DE "}}), "2024-05-01 12:00:00Z TX CQ DE\n"},
      {"blanks alone make no line", LinesOf({{0, 'R', "   "}}), ""},
      // CP437 as UTF-8: the check mark of "understood", the shade of an
      // unknown character.
      {"CP437 characters", LinesOf({{0, 'R', "R \xFB \xB0"}}), "2024-05-01 12:00:00Z RX R \xE2\x88\x9A \xE2\x96\x91\n"},
      {"quiet ends the line without a next character", LinesOf({{0, 'R', "TU"}}, 10001),
       "2024-05-01 12:00:00Z RX TU\n"},
      {"a line still in its gap stays open", LinesOf({{0, 'R', "TU"}}, 9000), "2024-05-01 12:00:00Z RX TU"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.lines, c.expected) << c.what;
}

class TranscriptFile : public StationInDirectory {
 protected:
  void TearDown() override {
    StopTranscript();
    StationInDirectory::TearDown();
  }
  // Waits (at most 3 s) until the file holds text.
  static std::string WaitForText(const std::string& name, const std::string& text) {
    std::string now;
    for (int i = 0; i < 150; i++) {
      now = ReadFile(name);
      if (now == text) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return now;
  }
};

int64_t NoonClock() { return Noon; }

TEST_F(TranscriptFile, WrittenWhileTheStationRunsAndEndedAtTheStop) {
  WriteFile("t.txt", "earlier\n");
  std::string error;
  ASSERT_TRUE(OpenTranscript("t.txt", error)) << error;
  SetTranscriptClock(NoonClock);
  StartTranscript();
  TranscriptReceived(reinterpret_cast<const uint8_t*>("CQ DE"), 5);
  // The writer writes within a second, the line left open for more.
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(WaitForText("t.txt", "earlier\n2024-05-01 12:00:00Z RX CQ DE"),
            "earlier\n2024-05-01 12:00:00Z RX CQ DE");
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
  TranscriptKeyed('R');
  TranscriptKeyed(' ');
  TranscriptKeyed(20);  // Ctrl-T: TU
  TranscriptKeyed(1);   // Ctrl-A: AR
  StopTranscript();
  SetTranscriptClock(nullptr);
  EXPECT_EQ(ReadFile("t.txt"), "earlier\n2024-05-01 12:00:00Z RX CQ DE\n2024-05-01 12:00:00Z TX R TU AR\n");
  // Stopped: characters go nowhere.
  TranscriptReceived(reinterpret_cast<const uint8_t*>("X"), 1);
  EXPECT_EQ(ReadFile("t.txt"), "earlier\n2024-05-01 12:00:00Z RX CQ DE\n2024-05-01 12:00:00Z TX R TU AR\n");
}

TEST_F(TranscriptFile, OnlyAPlainFileIsTaken) {
  std::string error;
  EXPECT_FALSE(OpenTranscript(".", error));
  EXPECT_EQ(error, "cannot open the transcript .: Is a directory");
  EXPECT_FALSE(OpenTranscript("/dev/null", error));
  EXPECT_EQ(error, "cannot open the transcript /dev/null: not a plain file");
  EXPECT_FALSE(TranscriptOpen());
}

// The file size limit fails a write as a full disk does, also for root,
// and cuts a write short where it passes the limit; stderr's short line
// still fits. Whatever the point of failure, the file keeps whole lines
// only: the line that was being written goes again, also the part of it
// an earlier write had put there.
TEST_F(TranscriptFile, AFailingWriteLeavesWholeLinesAndALineOnStderr) {
  const std::string old(100, '.');
  const std::string rx = "2024-05-01 12:00:00Z RX CQ";  // the first write
  struct Case {
    const char* what;
    size_t room;         // bytes the limit lets the file grow by
    const char* then;    // after the first write is in the file: more received, or nullptr
    bool keyed;          // then is keyed instead
    std::string kept;    // what the file holds after the old text
  } cases[] = {
      {"no room at all", 0, nullptr, false, ""},
      {"cut short in the stamp", 10, nullptr, false, ""},
      {"the line in the file, cut short in its next word", rx.size() + 2, " DE", false, ""},
      {"cut short in the next line", rx.size() + 10, "R", true, rx + "\n"},
  };
  for (const Case& c : cases) {
    WriteFile("t.txt", old);
    std::string error;
    ASSERT_TRUE(OpenTranscript("t.txt", error)) << error;
    SetTranscriptClock(NoonClock);
    rlimit before;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
    auto previous = signal(SIGXFSZ, SIG_IGN);
    rlimit limit = before;
    limit.rlim_cur = old.size() + c.room;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    testing::internal::CaptureStderr();
    StartTranscript();
    TranscriptReceived(reinterpret_cast<const uint8_t*>("CQ"), 2);
    std::string written;
    if (c.then) {
      written = WaitForText("t.txt", old + rx);
      for (const char* p = c.then; *p; p++)
        if (c.keyed)
          TranscriptKeyed(static_cast<uint8_t>(*p));
        else
          TranscriptReceived(reinterpret_cast<const uint8_t*>(p), 1);
    }
    StopTranscript();
    std::string said = testing::internal::GetCapturedStderr();
    setrlimit(RLIMIT_FSIZE, &before);
    signal(SIGXFSZ, previous);
    SetTranscriptClock(nullptr);
    if (c.then) {
      EXPECT_EQ(written, old + rx) << c.what;
    }
    EXPECT_EQ(said, "tonekey: the transcript t.txt stopped: File too large\n") << c.what;
    EXPECT_EQ(ReadFile("t.txt"), old + c.kept) << c.what;
  }
}

}  // namespace
