// Receivers as instances: what each tells its consumers, in what order;
// two receivers fed at once each keep their own copy, the same as alone
// and the same as the station's decode; a receiver draws nothing itself.
#include "receiver/receiver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "sim/cw_generator.h"
#include "sim/recording.h"
#include "station/offline.h"
#include "tests/case_names.h"
#include "tests/receiver_fixture.h"

namespace {

// Every event, one token each: M/S a shown mark/space, m/s one not shown,
// [n] a pattern of n mark positions, <text> a character, _ a word gap,
// {step by changed period} a speed change.
class EventLog final : public ReceiveEvents {
 public:
  std::string log, copy;
  void Sampled(bool mark, bool shown) override { log += mark ? (shown ? 'M' : 'm') : (shown ? 'S' : 's'); }
  void PatternFound(const uint8_t (&pattern)[35], int count, const CorrectedText& line) override {
    // The pattern's mark positions, which its CORRECTED text shows one
    // 0xDF each.
    int marks = 0, shownMarks = 0;
    for (int p = 1; p <= count; p++) marks += pattern[p];
    for (int i = 0; i < line.length; i++) shownMarks += line.chars[i] == 0xDF;
    log += "[" + std::to_string(marks) + "]";
    if (marks != shownMarks) log += "!pattern/line";
  }
  void CharacterDecoded(MorseCode, const BoundedText<3>& text) override {
    std::string t(reinterpret_cast<const char*>(text.chars), text.length);
    log += "<" + t + ">";
    copy += t;
  }
  void WordGap() override {
    log += "_";
    copy += ' ';
  }
  void SpeedChanged(const SpeedChange& c) override {
    const char* steps[] = {"faster", "slower", "held", "reset"};
    log += std::string("{") + steps[static_cast<int>(c.step)] + (c.bySynchro ? " synchro" : " key") +
           (c.changed ? " " : " unchanged ") + std::to_string(c.samplePeriod) + " " +
           std::to_string(c.wordsPerMinute) + "}";
  }
};

void Feed(Receiver& receiver, const std::string& samples) {
  for (char ch : samples) receiver.Sample(ch == '1');
}

std::string Repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; i++) out += s;
  return out;
}

// --- events and their order ---------------------------------------------

struct EventCase {
  const char* name;
  std::string samples;  // one sample each, '1' a mark
  int wordSeparation;
  std::string log;
};

void PrintTo(const EventCase& c, std::ostream* os) { *os << c.name; }

const EventCase eventCases[] = {
    // The sample comes first, then the pattern and the character it ends,
    // then the word gap: the screen draws in that order.
    {"a dot, a character, a word", "10000000", 7, "MSSS[1]<E>ssss_"},
    {"six spaces are no word", "1000000", 7, "MSSS[1]<E>sss"},
    {"word separation 3: the gap on the character's third space", "1000", 3, "MSSS[1]<E>_"},
    {"a dash of three, then a dot", "111010000", 7, "MMMSMSSS[4]<N>s"},
    {"a dot, then a dash of five", "1011111000", 7, "MSMMMMMSSS[4]<A>"},
    // Once the character has ended, spaces are not shown; one more after
    // the word gap is still told.
    {"the line resting after a word", "1" + std::string(12, '0'), 5, "MSSS[1]<E>ss_sssssss"},
    // Marks past a full buffer are told but not taken: the spaces after
    // them go on from the last stored one.
    {"marks past a full buffer", Repeat("10", 16) + "11000", 7, Repeat("MS", 16) + "mmSS[16]<\xB0>s"},
    {"a space before any mark ends an empty character", "000", 7, "SSS[0]<>"},
};

class ReceiverEvents : public ::testing::TestWithParam<EventCase> {};

TEST_P(ReceiverEvents, InTheOrderTheyHappen) {
  const EventCase& c = GetParam();
  Receiver receiver;
  EventLog events;
  ASSERT_TRUE(receiver.Listen(&events));
  receiver.wordSeparation = static_cast<uint8_t>(c.wordSeparation);
  Feed(receiver, c.samples);
  EXPECT_EQ(events.log, c.log);
}

INSTANTIATE_TEST_SUITE_P(Samples, ReceiverEvents, ::testing::ValuesIn(eventCases), NamedCase());

// The synchro's verdicts and the operator's steps, told as speed changes.
TEST(ReceiverSpeed, VerdictsAndStepsAreTold) {
  struct Case {
    const char* name;
    const char* batch;  // synchroSamples 1..19
    int period;
    const char* log;
  } cases[] = {
      {"a dash of six: slower by two", "1011111101000000000", 10, "{slower synchro 12 20}"},
      {"a dash of two: faster by two", "1011010000000000000", 10, "{faster synchro 8 31}"},
      {"locked: a dash of four", "1011110100000000000", 10, "{held synchro unchanged 10 25}"},
      {"slower at the longest period", "1011111101000000000", 35, "{slower synchro unchanged 35 7}"},
      {"faster at the shortest period", "1011010000000000000", 5, "{faster synchro unchanged 5 49}"},
      {"only dots: no verdict", "1010101010000000000", 10, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Receiver receiver;
    EventLog events;
    receiver.Listen(&events);
    receiver.samplePeriod = static_cast<int16_t>(c.period);
    for (int p = 1; p <= 19; p++) receiver.synchroSamples[p] = static_cast<uint8_t>(c.batch[p - 1] - '0');
    receiver.synchroCount = 20;
    receiver.RunAutoSynchro();
    EXPECT_EQ(events.log, c.log);
    EXPECT_EQ(receiver.synchroCount, 1);
  }
  Receiver receiver;
  EventLog events;
  receiver.Listen(&events);
  receiver.samplePeriod = 6;
  receiver.SpeedUp(1);
  receiver.SpeedUp(1);  // at its bound: nothing moves, nothing is told
  receiver.SpeedDown(1);
  receiver.samplePeriod = 23;
  receiver.synchroCount = 9;
  receiver.ResetSpeed();
  EXPECT_EQ(events.log, "{faster key 5 49}{slower key 6 41}{reset key 10 25}");
  EXPECT_EQ(receiver.synchroCount, 1);
}

// --- consumers ----------------------------------------------------------

TEST(ReceiverConsumers, EachToldOnceInOrderUntilItStops) {
  std::string order;
  struct Named final : ReceiveEvents {
    std::string* order = nullptr;
    char name = 0;
    void WordGap() override { *order += name; }
  } consumers[Receiver::MaxConsumers + 1];
  for (int i = 0; i <= Receiver::MaxConsumers; i++) {
    consumers[i].order = &order;
    consumers[i].name = static_cast<char>('a' + i);
  }
  Receiver receiver;
  for (int i = 0; i < Receiver::MaxConsumers; i++) EXPECT_TRUE(receiver.Listen(&consumers[i]));
  EXPECT_TRUE(receiver.Listen(&consumers[1]));  // already listening: stays where it is
  EXPECT_FALSE(receiver.Listen(&consumers[Receiver::MaxConsumers]));
  receiver.WriteWordGap();
  EXPECT_EQ(order, "abcd");
  receiver.StopListening(&consumers[1]);
  EXPECT_TRUE(receiver.Listen(&consumers[Receiver::MaxConsumers]));
  order.clear();
  receiver.WriteWordGap();
  EXPECT_EQ(order, "acde");
  // Reset keeps the consumers.
  receiver.Reset();
  order.clear();
  receiver.WriteWordGap();
  EXPECT_EQ(order, "acde");
}

// --- instances ----------------------------------------------------------

struct Over {
  std::string text;
  double wpm;
  double variation;
  uint32_t seed;
};

sim::Recording Make(const Over& over) {
  sim::Recording recording;
  sim::CwGenerator generator(over.seed);
  sim::CwKeying keying;
  keying.wpm = over.wpm;
  keying.variationPercent = over.variation;
  std::string error;
  generator.Silence(500, recording);
  EXPECT_TRUE(generator.Key(over.text, keying, recording, error)) << error;
  generator.Silence(2000, recording);
  return recording;
}

// A receiver and what it told, fed a recording's segments as runs.
struct Listening {
  Receiver receiver;
  EventLog events;
  Listening() { receiver.Listen(&events); }
  Listening(const Listening&) = delete;
};

class ReceiverInstances : public receiver_test::ReceiverFixture {};

// Two receivers fed two recordings at once, segment by segment in turn,
// each tell exactly what they tell alone; their copy is the one the
// station's own receive chain (decode) makes of the same recording.
TEST_F(ReceiverInstances, TwoAtOnceEachAsAlone) {
  const Over overs[2] = {{"CQ CQ DE QX2ABC QX2ABC PSE K", 18, 5, 7},
                         {"QX2ABC DE QY7XYZ UR RST 599 599 = NAME TOM <AR> <KN>", 30, 10, 8}};
  std::vector<sim::Segment> segments[2];
  for (int i = 0; i < 2; i++) segments[i] = Make(overs[i]).Segments();

  Listening alone[2];
  for (int i = 0; i < 2; i++)
    for (const sim::Segment& s : segments[i]) alone[i].receiver.FeedRun(s.tone, s.nanoseconds);

  Listening together[2];
  for (size_t n = 0; n < std::max(segments[0].size(), segments[1].size()); n++)
    for (int i = 0; i < 2; i++)
      if (n < segments[i].size()) together[i].receiver.FeedRun(segments[i][n].tone, segments[i][n].nanoseconds);

  for (int i = 0; i < 2; i++) {
    SCOPED_TRACE(overs[i].text);
    EXPECT_EQ(together[i].events.log, alone[i].events.log);
    EXPECT_EQ(NormalizeCopy(together[i].events.copy), NormalizeCopy(alone[i].events.copy));
    // The copies differ, and each is its own recording's.
    EXPECT_NE(together[i].events.copy, together[1 - i].events.copy);
    std::string path = ::testing::TempDir() + "tonekey-instance-" + std::to_string(i) + ".txt";
    std::string error;
    sim::Recording recording = Make(overs[i]);
    ASSERT_TRUE(sim::WriteRecordingFile(path, recording.ToText(), error)) << error;
    std::string decoded;
    ASSERT_TRUE(DecodeRecordingFile(path, DecodeOptions{}, decoded, nullptr, error)) << error;
    std::remove(path.c_str());
    EXPECT_EQ(together[i].events.copy, decoded);
    // Both copy the whole text, apart from what the synchro takes to lock.
    std::string expected = ExpectedCopy(overs[i].text);
    std::string copy = NormalizeCopy(decoded);
    EXPECT_EQ(expected.substr(expected.size() - 20), copy.substr(copy.size() - 20));
  }
}

// A receiver of its own draws nothing and leaves the station's receiver,
// the station record and the console alone.
TEST_F(ReceiverInstances, AnInstanceLeavesTheStationAlone) {
  std::vector<Cell> before;
  for (int row = 0; row < ScreenRows; row++)
    for (int column = 0; column < ScreenColumns; column++) before.push_back(GetCell(column, row));
  ConsoleState consoleBefore = console;
  ReceiveState stationBefore = stationReceiver;

  Listening other;
  for (const sim::Segment& s : Make({"TEST QX9ZZ K", 25, 0, 1}).Segments())
    other.receiver.FeedRun(s.tone, s.nanoseconds);
  EXPECT_EQ(NormalizeCopy(other.events.copy), ExpectedCopy("TEST QX9ZZ K"));

  std::vector<Cell> after;
  for (int row = 0; row < ScreenRows; row++)
    for (int column = 0; column < ScreenColumns; column++) after.push_back(GetCell(column, row));
  EXPECT_TRUE(before == after);
  EXPECT_EQ(console.cursorColumn, consoleBefore.cursorColumn);
  EXPECT_EQ(console.cursorRow, consoleBefore.cursorRow);
  EXPECT_EQ(console.textAttr, consoleBefore.textAttr);
  EXPECT_EQ(console.windowTop, consoleBefore.windowTop);
  EXPECT_EQ(stationReceiver.samplePeriod, stationBefore.samplePeriod);
  EXPECT_EQ(stationReceiver.synchroCount, stationBefore.synchroCount);
  EXPECT_EQ(stationReceiver.elementCount, stationBefore.elementCount);
  EXPECT_EQ(receiveWindows.textCursorX, 1);
}

// Runs are counted in ticks as a recording's ticks read it: the samples of
// its runs are those of its ticks read one by one, and runs cut at any
// points give the same samples as the whole runs.
TEST(ReceiverRuns, SampledAsTheRecordingsTicks) {
  sim::Recording recording = Make({"PARIS 73", 22, 20, 3});
  Listening ticked;
  for (uint64_t k = 1; k <= recording.LengthTicks(); k++)
    if (ticked.receiver.CountTick()) ticked.receiver.Sample(recording.ToneAtTick(k));
  Listening whole, cut;
  for (const sim::Segment& s : recording.Segments()) {
    whole.receiver.FeedRun(s.tone, s.nanoseconds);
    // Into pieces of 1 ns, of 3.662 ms less 1 ns, and the rest.
    int64_t left = s.nanoseconds;
    for (int64_t piece : {int64_t{1}, int64_t{3662} * 1000 - 1}) {
      if (left <= piece) break;
      cut.receiver.FeedRun(s.tone, piece);
      left -= piece;
    }
    cut.receiver.FeedRun(s.tone, left);
  }
  EXPECT_EQ(whole.events.log, ticked.events.log);
  EXPECT_EQ(whole.receiver.rxTickCounter, ticked.receiver.rxTickCounter);
  EXPECT_EQ(cut.events.log, whole.events.log);
  EXPECT_EQ(NormalizeCopy(whole.events.copy), ExpectedCopy("PARIS 73"));
  // Nothing and less than nothing are no run.
  whole.receiver.FeedRun(true, 0);
  whole.receiver.FeedRun(true, -5);
  EXPECT_EQ(cut.events.log, whole.events.log);
}

}  // namespace
