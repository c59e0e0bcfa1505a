// The code table, the normalizer and the CORRECTED and TEXT windows.
#include "receiver/decoder.h"

#include <gtest/gtest.h>

#include <string>

#include "receiver/receiver.h"
#include "tests/receiver_fixture.h"
#include "tui/receive_windows.h"

using namespace receiver_test;

namespace {

// Quantized samples of an element pattern: a dot of dotSamples marks, a
// dash of three, gaps of gapSamples spaces, then the closing three spaces.
std::string Quantize(const std::string& elements, int dotSamples, int gapSamples) {
  std::string samples;
  for (size_t i = 0; i < elements.size(); i++) {
    if (i > 0) samples += std::string(static_cast<size_t>(gapSamples), '0');
    samples += elements[i] == '-' ? "111" : std::string(static_cast<size_t>(dotSamples), '1');
  }
  return samples + "000";
}

struct CodeCase {
  const char* elements;
  MorseCode code;
  const char* text;
};

// Every entry of both tables, plus the patterns the table does not hold.
const CodeCase codeCases[] = {
    {".-", 29, "A"},          {"-...", 343, "B"},       {"-.-.", 1495, "C"},     {"-..", 87, "D"},
    {".", 1, "E"},            {"..-.", 373, "F"},       {"--.", 375, "G"},       {"....", 85, "H"},
    {"..", 5, "I"},           {".---", 7645, "J"},      {"-.-", 471, "K"},       {".-..", 349, "L"},
    {"--", 119, "M"},         {"-.", 23, "N"},          {"---", 1911, "O"},      {".--.", 1501, "P"},
    {"--.-", 7543, "Q"},      {".-.", 93, "R"},         {"...", 21, "S"},        {"-", 7, "T"},
    {"..-", 117, "U"},        {"...-", 469, "V"},       {".--", 477, "W"},       {"-..-", 1879, "X"},
    {"-.--", 7639, "Y"},      {"--..", 1399, "Z"},      {"----", 30583, "9"},    {"---..", 22391, "8"},
    {"--...", 5495, "7"},     {"-....", 1367, "6"},     {".....", 341, "5"},     {"....-", 1877, "4"},
    {"...--", 7637, "3"},     {"..---", 30581, "2"},    {"-..-.", 5975, "/"},    {"..--..", 22389, "?"},
    {"-...-", 7511, " = "},   {"-....-", 30039, " - "}, {".-.-.", 5981, " AR"},  {"...-.-", 30165, " SK"},
    {"-.--.", 24023, " KN"},  {".-...", 1373, " AS"},   {"...-.", 1493, " \xFB"},
    // The second table: codes longer than 16 positions.
    {"-----", 0x77777, "0"},  {".----", 0x1DDDD, "1"},  {"----.", 0x17777, "9"}, {"--..--", 0x77577, ","},
    {"-...-.-", 0x75D57, " BK"}, {".-.-.-", 0x1D75D, "."},
    // Not in the tables.
    {"..--", 1909, "\xB0"},
    {"..--...", 0x15775, "?"},            // longer than 16 positions: the first 16 decide
    {"-----.", 0x177777, "9"},           // four dashes and more
    {"...-..-", 0x1D5D5, "\xB0"},
};

void PrintTo(const CodeCase& c, std::ostream* os) { *os << c.elements; }

// ".-" as "di_dah".
std::string ElementsName(const ::testing::TestParamInfo<CodeCase>& param) {
  std::string name;
  for (const char* e = param.param.elements; *e; e++) name += std::string(name.empty() ? "" : "_") + (*e == '-' ? "dah" : "di");
  return name + "_" + std::to_string(param.index);
}

class CodeTable : public ReceiverFixture, public ::testing::WithParamInterface<CodeCase> {};

TEST_P(CodeTable, DecodesFromEveryQuantization) {
  const CodeCase& c = GetParam();
  EXPECT_EQ(CodeText(c.code).length, std::string(c.text).size());
  EXPECT_TRUE(CodeText(c.code).Equals(c.text));
  // One- and two-sample dots, one- and two-sample gaps give the same code.
  for (int dot = 1; dot <= 2; dot++)
    for (int gap = 1; gap <= 2; gap++) {
      std::string samples = Quantize(c.elements, dot, gap);
      if (samples.size() > 34) continue;
      SetElements(samples);
      MorseCode code = stationReceiver.BuildCode();
      EXPECT_EQ(code, c.code) << c.elements << " as " << samples;
      EXPECT_TRUE(CodeText(code).Equals(c.text)) << c.elements << " as " << samples;
    }
}

INSTANTIATE_TEST_SUITE_P(AllCodes, CodeTable, ::testing::ValuesIn(codeCases), ElementsName);

class Decoder : public ReceiverFixture {};

TEST_F(Decoder, EmptyCodeHasNoText) { EXPECT_EQ(CodeText(0).length, 0); }

// The normalizer's eight three-position patterns, each at the start of the
// buffer, with what it copies and how far it reads on.
struct NormalizerCase {
  const char* rx;
  const char* corrected;  // correctedElements 1..8
  MorseCode code;
};

const NormalizerCase normalizerCases[] = {
    {"111000", "11100000", 7},             // 1 1 1: a whole dash
    {"000", "00000000", 0},                // 0 0 0: the tail
    {"010000", "01000000", 2},             // 0 1 0: a space and a dot
    {"101000", "10100000", 5},             // 1 0 1: a dot and a space
    {"0011000", "01000000", 2},            // 0 0 1: a two-sample space shrinks
    {"110000", "10000000", 1},             // 1 1 0: a two-sample dot shrinks
    {"0111000", "01110000", 14},           // 0 1 1: one space before a dash
    {"100111000", "10111000", 29},         // 1 0 0: one mark before a longer gap
    {"1100111000", "10111000", 29},        // A with a two-sample dot and gap
    {"1110110111000", "11101011", 471},    // K
};

TEST_F(Decoder, NormalizerPatterns) {
  for (const NormalizerCase& c : normalizerCases) {
    SetElements(c.rx);
    EXPECT_EQ(stationReceiver.BuildCode(), c.code) << c.rx;
    EXPECT_EQ(Positions(stationReceiver.correctedElements, 1, 8), c.corrected) << c.rx;
  }
}

// ---------------------------------------------------------------------------
// The normalizer and the CORRECTED text as pure functions, from plain
// strings of digits.

struct PositionArray {
  uint8_t at[35] = {};
};

// Positions 1.. from a string of digits, the rest 0.
PositionArray FromDigits(const std::string& digits) {
  PositionArray a;
  for (size_t i = 0; i < digits.size(); i++) a.at[i + 1] = static_cast<uint8_t>(digits[i] - '0');
  return a;
}

std::string Repeat(const std::string& part, int n) {
  std::string s;
  for (int i = 0; i < n; i++) s += part;
  return s;
}

struct NormalizeCase {
  const char* name;
  std::string samples;
  std::string pattern;  // the positions from 1 on; all later ones are 0
  int count;            // positions written: what the CORRECTED text covers
};

const NormalizeCase normalizeCases[] = {
    {"one-sample dot", "1000", "1", 31},
    {"two-sample dot, two-sample gap, dash", "1100111000", "10111", 29},
    {"K with a two-sample dot", "1110110111000", "111010111", 30},
    {"leading space, then a dot", "01000", "01", 32},
    {"no mark at all", "", "", 33},
    {"sixteen dots fill the buffer", Repeat("10", 15) + "1000", Repeat("10", 15) + "1", 31},
    {"a run of four marks stays four positions", "1111000", "1111", 31},
    {"position 34 is never read", "1" + Repeat("0", 32) + "1", "1", 31},
};

TEST(Normalizer, SamplesGiveTheIdealPattern) {
  for (const NormalizeCase& c : normalizeCases) {
    PositionArray samples = FromDigits(c.samples);
    PositionArray pattern;
    for (uint8_t& p : pattern.at) p = 7;  // whatever a former character left
    int count = NormalizeSamples(samples.at, pattern.at);
    EXPECT_EQ(count, c.count) << c.name;
    std::string want = c.pattern + std::string(34 - c.pattern.size(), '0');
    EXPECT_EQ(Positions(pattern.at, 1, 34), want) << c.name;
    EXPECT_EQ(pattern.at[0], 0) << c.name;
    EXPECT_EQ(Positions(samples.at, 1, 34), Positions(FromDigits(c.samples).at, 1, 34)) << "samples left as they were";
  }
}

struct PatternCase {
  const char* name;
  std::string pattern;
  int count;
  std::string line;  // what the CORRECTED window gets
  MorseCode code;
};

const std::string Mark = "\xDF";  // a mark position

const PatternCase patternCases[] = {
    {"E", "1", 31, Mark + "    /   ", 1},
    {"A", "10111", 29, Mark + " " + Mark + Mark + Mark + "    /   ", 29},
    {"no mark: blanks and the slash", "", 33, "    /   ", 0},
    {"a full buffer leaves one blank", Repeat("10", 15) + "1", 31, Repeat(Mark + " ", 16) + "/   ", 0x55555555},
    {"the last position a mark takes, bit 30", Repeat("0", 30) + "1", 31, "    " + Mark + " /   ", 0x40000000},
    {"four blanks at most, the space after included", "1000000001", 14, Mark + "    " + Mark + "    /   ", 0x201},
    {"fewer spaces than four before the end", "1000000001", 11, Mark + "    " + Mark + "  /   ", 0x201},
    {"positions past the count are not shown", "1011", 2, Mark + "  /   ", 1},
    {"no position: the space after and the slash", "", 0, " /   ", 0},
};

TEST(CorrectedText, MarksBlanksAndTheSlash) {
  for (const PatternCase& c : patternCases) {
    PositionArray pattern = FromDigits(c.pattern);
    CorrectedText line = CorrectedLine(pattern.at, c.count);
    EXPECT_EQ(std::string(line.chars, line.chars + line.length), c.line) << c.name;
    EXPECT_EQ(PatternCode(pattern.at, c.count), c.code) << c.name;
  }
}

// The longest line, 33 mark positions, fits whole.
TEST(CorrectedText, LongestLineFits) {
  PositionArray pattern = FromDigits(Repeat("1", 34));
  CorrectedText line = CorrectedLine(pattern.at, 33);
  EXPECT_EQ(line.length, 38);
  EXPECT_EQ(std::string(line.chars + 33, line.chars + 38), " /   ");
}

TEST_F(Decoder, CorrectedWindowShowsTheIdealPattern) {
  SetElements("1000");  // E
  stationReceiver.DecodeCharacter();
  EXPECT_EQ(ScreenText(6, 4, 12), "\xDF    /   ");
  EXPECT_EQ(AttrAt(4, 6) & 0x0F, 11);
  EXPECT_EQ(receiveWindows.correctedCursorX, 10);
  SetElements("1100111000");  // A
  stationReceiver.DecodeCharacter();
  EXPECT_EQ(ScreenText(6, 13, 25), "\xDF \xDF\xDF\xDF    /   ");
  EXPECT_EQ(receiveWindows.correctedCursorX, 23);
  EXPECT_TRUE(stationReceiver.decodedText.Equals("A"));
  EXPECT_EQ(textStream, "EA");
  EXPECT_EQ(ScreenText(10, 4, 5), "EA");
  EXPECT_EQ(AttrAt(5, 10) & 0x0F, 11);
}

TEST_F(Decoder, FullBufferShowsFewerBlanks) {
  // Sixteen dots fill positions 1..31; the normalizer stops reading at 32,
  // so only one blank follows the last mark before the slash.
  std::string rx;
  for (int i = 0; i < 15; i++) rx += "10";
  rx += "1000";
  SetElements(rx);
  stationReceiver.DecodeCharacter();
  std::string expected;
  for (int i = 0; i < 15; i++) expected += "\xDF ";
  expected += "\xDF /   ";
  EXPECT_EQ(ScreenText(6, 4, 4 + static_cast<int>(expected.size()) - 1), expected);
  EXPECT_TRUE(stationReceiver.decodedText.Equals("\xB0"));
}

TEST_F(Decoder, CorrectedWindowWrapsAndScrolls) {
  // A T is three marks, four blanks and "/   ": eleven cells.
  for (int i = 0; i < 14; i++) {
    SetElements("111000");
    stationReceiver.DecodeCharacter();
  }
  // 154 cells: both rows of 73 filled, the window scrolled once, and 8 cells
  // on the new bottom row.
  EXPECT_EQ(receiveWindows.correctedCursorY, 2);
  EXPECT_EQ(receiveWindows.correctedCursorX, 9);
  EXPECT_EQ(ScreenText(7, 4, 12), "    /    ");
  EXPECT_EQ(ScreenText(6, 4, 7), "/   ");  // cell 74, the eighth of a T
  EXPECT_EQ(ScreenText(6, 75, 76), "\xDF\xDF");  // cells 145, 146
  EXPECT_EQ(GetCell(0, 6).ch, 0xB3);  // the box's frame is untouched
}

TEST_F(Decoder, TextWrapsAtColumn42AndScrollsPastRow8) {
  receiveWindows.textCursorX = 42;
  SetElements("1000");
  stationReceiver.DecodeCharacter();
  EXPECT_EQ(GetCell(44, 9).ch, 'E');  // window column 42 is screen column 45
  EXPECT_EQ(receiveWindows.textCursorX, 1);
  EXPECT_EQ(receiveWindows.textCursorY, 2);

  // A marker on the top row, then a character in the last cell.
  PutCell(3, 9, Cell{'M', 0x0B});
  PutCell(3, 10, Cell{'N', 0x0B});
  receiveWindows.textCursorX = 42;
  receiveWindows.textCursorY = 8;
  SetElements("111000");
  stationReceiver.DecodeCharacter();
  EXPECT_EQ(GetCell(44, 15).ch, 'T');   // moved up one row
  EXPECT_EQ(GetCell(3, 9).ch, 'N');     // the top row is gone
  EXPECT_EQ(ScreenText(17, 4, 45), std::string(42, ' '));
  EXPECT_EQ(receiveWindows.textCursorX, 1);
  EXPECT_EQ(receiveWindows.textCursorY, 8);
  // A prosign's blank and letters continue on the new row.
  SetElements("1011101011101000");  // .-.-.
  stationReceiver.DecodeCharacter();
  EXPECT_EQ(ScreenText(17, 4, 6), " AR");
}

TEST_F(Decoder, WordGapWritesOneBlankAtTheTextCursor) {
  receiveWindows.textCursorX = 5;
  receiveWindows.textCursorY = 3;
  PutCell(7, 11, Cell{'X', 0x07});
  stationReceiver.WriteWordGap();
  EXPECT_EQ(GetCell(7, 11).ch, ' ');
  EXPECT_EQ(receiveWindows.textCursorX, 6);
  EXPECT_EQ(textStream, " ");
}

}  // namespace
