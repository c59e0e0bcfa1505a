// The line sampler: what the element buffer, the INPUT echo, the synchro
// batch and the TEXT stream hold after given line patterns.
#include "receiver/sampler.h"

#include <gtest/gtest.h>

#include "receiver/receiver.h"
#include "station/tick.h"
#include "tests/case_names.h"
#include "tests/receiver_fixture.h"
#include "tui/receive_windows.h"

using namespace receiver_test;

namespace {

constexpr char Mark = static_cast<char>(0xFE);

// The INPUT window's first row as marks ('#') and blanks.
std::string EchoRow(int row, int length) {
  std::string text = ScreenText(row, 4, 4 + length - 1);
  for (char& ch : text) ch = ch == Mark ? '#' : ch;
  return text;
}

struct SampleCase {
  const char* name;
  const char* line;        // one sample per character
  int wordSeparation;
  const char* elements;    // rxElements 1..8 afterwards
  int elementCount;
  const char* echo;        // INPUT row 1, '#' for 0xFE
  const char* synchro;     // synchroSamples 1.. (as many as given)
  int synchroCount;
  const char* text;        // the TEXT stream
};

void PrintTo(const SampleCase& c, std::ostream* os) { *os << c.name; }

const SampleCase sampleCases[] = {
    // A dot of one sample, a one-sample gap, a dash of five: three marks of
    // the dash are stored, all five echoed and fed to the synchro.
    {"dash of five before the end", "101111100", 7, "10111000", 8, "# #####  ", "101111100", 10, ""},
    {"dash of five ends on the third space", "1011111000", 7, "00000000", 1, "# #####   ", "1011111000", 11, "A"},
    {"two spaces do not end a character", "1001", 7, "10010000", 5, "#  #", "1001", 5, ""},
    {"a gap echoes at most three blanks", "10000000001", 7, "10000000", 2, "#   #", "10001", 6, "E "},
    {"word blank on the seventh space", "10000000", 7, "00000000", 1, "#   ", "1000", 5, "E "},
    {"no word blank on the sixth space", "1000000", 7, "00000000", 1, "#   ", "1000", 5, "E"},
    {"eighth and later spaces change nothing", "100000000000000", 7, "00000000", 1, "#   ", "1000", 5, "E "},
    {"word separation 3: character then blank", "1000", 3, "00000000", 1, "#   ", "1000", 5, "E "},
    {"a mark after a character starts the next", "1000000010000000", 7, "00000000", 1, "#   #   ", "10001000", 9,
     "E E "},
    {"idle start: empty character, then a blank", "0000000", 7, "00000000", 1, "   ", "000", 4, " "},
    {"a leading space goes into the first character", "01000", 7, "00000000", 1, " #   ", "01000", 6, "\xB0"},
};

class SamplerCases : public ReceiverFixture, public ::testing::WithParamInterface<SampleCase> {};

TEST_P(SamplerCases, BufferEchoSynchroAndText) {
  const SampleCase& c = GetParam();
  stationReceiver.wordSeparation = static_cast<uint8_t>(c.wordSeparation);
  Feed(c.line);
  EXPECT_EQ(Positions(stationReceiver.rxElements, 1, 8), c.elements);
  EXPECT_EQ(stationReceiver.elementCount, c.elementCount);
  std::string echo = c.echo;
  EXPECT_EQ(EchoRow(2, static_cast<int>(echo.size())), echo);
  std::string synchro = c.synchro;
  EXPECT_EQ(Positions(stationReceiver.synchroSamples, 1, static_cast<int>(synchro.size())), synchro);
  EXPECT_EQ(stationReceiver.synchroCount, c.synchroCount);
  EXPECT_EQ(textStream, c.text);
  // Every position at or above elementCount is 0.
  for (int p = stationReceiver.elementCount; p <= 34; p++) EXPECT_EQ(stationReceiver.rxElements[p], 0) << "position " << p;
}

INSTANTIATE_TEST_SUITE_P(Patterns, SamplerCases, ::testing::ValuesIn(sampleCases), NamedCase());

class Sampler : public ReceiverFixture {};

TEST_F(Sampler, EchoIsRedAndTheInputCursorMoves) {
  Feed("11");
  EXPECT_EQ(AttrAt(4, 2) & 0x0F, 4);
  EXPECT_EQ(receiveWindows.inputCursorX, 3);
  EXPECT_EQ(receiveWindows.inputCursorY, 1);
}

TEST_F(Sampler, LongMarkWrapsTheEchoAndFillsTheBatch) {
  Feed(std::string(80, '1'));
  EXPECT_EQ(Positions(stationReceiver.rxElements, 1, 4), "1110");
  EXPECT_EQ(stationReceiver.elementCount, 4);
  EXPECT_EQ(EchoRow(2, 73), std::string(73, '#'));
  EXPECT_EQ(EchoRow(3, 8), "####### ");
  EXPECT_EQ(receiveWindows.inputCursorX, 8);
  EXPECT_EQ(receiveWindows.inputCursorY, 2);
  // The batch takes 19 samples and then no more.
  EXPECT_EQ(stationReceiver.synchroCount, 20);
  EXPECT_EQ(Positions(stationReceiver.synchroSamples, 1, 20), std::string(19, '1') + "0");
  Feed("000");
  EXPECT_EQ(textStream, "T");
}

TEST_F(Sampler, EchoScrollsTheInputWindow) {
  Feed(std::string(146, '1'));  // both rows full
  Feed("1");
  EXPECT_EQ(EchoRow(2, 73), std::string(73, '#'));
  EXPECT_EQ(EchoRow(3, 2), "# ");
  EXPECT_EQ(receiveWindows.inputCursorY, 2);
}

TEST_F(Sampler, FullBufferIgnoresMarksAndEndsOnThreeSpaces) {
  std::string dots;
  for (int i = 0; i < 15; i++) dots += "10";
  dots += "1";  // sixteen dots with one-sample gaps: positions 1..31
  Feed(dots);
  ASSERT_EQ(stationReceiver.elementCount, 32);
  int16_t cursorX = receiveWindows.inputCursorX, cursorY = receiveWindows.inputCursorY;
  uint8_t synchroCount = stationReceiver.synchroCount;
  stationReceiver.markRun = 0;  // even a fresh run is not stored
  Feed("1");
  EXPECT_EQ(stationReceiver.elementCount, 32);
  EXPECT_EQ(receiveWindows.inputCursorX, cursorX);
  EXPECT_EQ(receiveWindows.inputCursorY, cursorY);
  EXPECT_EQ(stationReceiver.synchroCount, synchroCount);
  EXPECT_EQ(stationReceiver.markRun, 0);
  // Spaces between ignored marks still count: the third ends the character.
  Feed("0101");
  EXPECT_EQ(stationReceiver.elementCount, 34);
  EXPECT_EQ(stationReceiver.gapCount, 2);
  EXPECT_TRUE(textStream.empty());
  Feed("0");
  EXPECT_EQ(stationReceiver.elementCount, 1);
  EXPECT_EQ(textStream, "\xB0");  // sixteen dots are no character
  for (int p = 1; p <= 34; p++) EXPECT_EQ(stationReceiver.rxElements[p], 0);
}

TEST_F(Sampler, ManualSynchroLeavesTheBatchAlone) {
  stationReceiver.autoSynchro = false;
  stationReceiver.synchroSamples[3] = 1;
  Feed("1011100010");
  EXPECT_EQ(stationReceiver.synchroCount, 1);
  EXPECT_EQ(Positions(stationReceiver.synchroSamples, 1, 20), "00100000000000000000");
}

TEST_F(Sampler, IdleStartShowsAnEmptyCharacterInCorrected) {
  Feed("000");
  EXPECT_EQ(ScreenText(6, 4, 11), "    /   ");
  EXPECT_TRUE(textStream.empty());
  Feed("0000");
  EXPECT_EQ(textStream, " ");
  EXPECT_EQ(ScreenText(10, 4, 5), "  ");
  EXPECT_EQ(receiveWindows.textCursorX, 2);
}

TEST_F(Sampler, MissingReceivePortReadsAsIdle) {
  readReceiveStatus = [](SerialPort) -> uint8_t {
    ADD_FAILURE() << "a missing port was read";
    return 0xFF;
  };
  station.rxPort = SerialPort();
  Feed("0000000");
  EXPECT_EQ(textStream, " ");
}

// Through the tick: a sample every samplePeriod ticks, reading CTS of the
// receive port through its status lines, and none while the mode is not receive.
TEST_F(Sampler, TickTakesOneSampleEveryPeriod) {
  readReceiveStatus = ReadPortStatus;
  stationReceiver.samplePeriod = 4;
  for (int i = 0; i < 11; i++) TimerInterrupt();
  EXPECT_EQ(receiveWindows.inputCursorX, 3);  // samples on ticks 4 and 8
  EXPECT_EQ(stationReceiver.rxTickCounter, 3);
  station.operatingMode = ModeIdle;
  for (int i = 0; i < 10; i++) TimerInterrupt();
  EXPECT_EQ(receiveWindows.inputCursorX, 3);
  EXPECT_EQ(stationReceiver.rxTickCounter, 3);
  station.operatingMode = ModeReceive;
  stationReceiver.samplePeriod = 2;  // already passed: the next tick samples
  TimerInterrupt();
  EXPECT_EQ(receiveWindows.inputCursorX, 4);
  EXPECT_EQ(stationReceiver.rxTickCounter, 0);
}

}  // namespace
