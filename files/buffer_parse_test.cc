// The buffer and macro file parsers, from the files' bytes.
#include "files/buffer_parse.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/case_names.h"

namespace {

// Copies by the stored length, so the text needs no closing zero.
template <int N>
std::string Str(const BoundedText<N>& text) {
  return std::string(reinterpret_cast<const char*>(text.chars), text.length);
}

// "count 2; F2 HELLO", the buffers holding text in order.
std::string Describe(const BufferFileContents& contents) {
  // The count stands apart from the texts because a buffer can be selected and stay empty: "!5",
  // "!2", "X" gives "count 5; F2 X".
  std::string text = "count " + std::to_string(contents.bufferCount);
  for (int i = 1; i <= 8; i++)
    if (!contents.buffers[i].Empty()) text += "; F" + std::to_string(i) + " " + Str(contents.buffers[i]);
  return text;
}

// "count 5; 4 A; 5 ", every slot from 4 to macroCount.
std::string Describe(const MacroFileContents& contents) {
  std::string text = "count " + std::to_string(contents.macroCount);
  // Empty slots are printed too, since an empty line takes a slot. The bound of 15 keeps the index
  // inside the array even if a parser returned too high a count.
  for (int i = 4; i <= contents.macroCount && i <= 15; i++)
    text += "; " + std::to_string(i) + " " + Str(contents.slots[i]);
  return text;
}

// One table row: the test's name, the file's bytes and the Describe text expected from them. A
// plain literal given for the file ends at its first zero byte.
struct FileCase {
  const char* name;
  std::string file;
  std::string contents;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in FileCase's namespace. A
// failure then shows the case's name instead of its raw bytes.
void PrintTo(const FileCase& c, std::ostream* os) { *os << c.name; }

const FileCase bufferCases[] = {
    {"no bytes", "", "count 0"},
    {"selection lines, comments and text", "!2\r\nHELLO\r\nWORLD\r\n#X\r\n!9\r\nMORE\r\n",
     "count 2; F2 HELLOWORLDMORE"},
    {"lines before any selection fill nothing", "CQ CQ\r\nDE X\r\n", "count 0"},
    {"other lines starting ! are ignored", "!1\r\n!\r\n!0\r\n!A\r\n! 2\r\nTEXT\r\n", "count 1; F1 TEXT"},
    {"the count is the highest selected", "!5\r\n!2\r\nX\r\n", "count 5; F2 X"},
    {"selecting a buffer again appends to it", "!1\nA\n!2\nB\n!1\nC\n", "count 2; F1 AC; F2 B"},
    {"empty lines add nothing", "!1\n\nA\n\n\nB\n", "count 1; F1 AB"},
    {"only a line's first character marks it", "!1\n A\n x#\n(C\n%0 K\n", "count 1; F1  A x#(C%0 K"},
    {"a comment in a buffer", "!3\nA\n# not sent\nB\n", "count 3; F3 AB"},
    {"a buffer is cut to 255", "!1\n" + std::string(200, 'A') + "\n" + std::string(200, 'B') + "\n",
     "count 1; F1 " + std::string(200, 'A') + std::string(55, 'B')},
    // The "!1" past the 255th character is skipped with the rest of its
    // line, and the full buffer takes no more.
    {"a long line is cut, its rest not a line", "!3\n" + std::string(255, 'B') + "!1\nC\n",
     "count 3; F3 " + std::string(255, 'B')},
    {"every line end and Ctrl-Z", "!1\rONE\nTWO\r\nTHREE\r\rFOUR\x1A!2\r\nLOST\r\n", "count 1; F1 ONETWOTHREEFOUR"},
    {"control characters are text", "!8\n\x14 73 \x13\n", "count 8; F8 \x14 73 \x13"},
};

class BufferCases : public ::testing::TestWithParam<FileCase> {};

// Comparing one string checks the count and all eight buffers together, so text landing in a wrong
// buffer fails as well.
TEST_P(BufferCases, BuffersAndCount) {
  const FileCase& c = GetParam();
  EXPECT_EQ(Describe(ParseBufferFile(reinterpret_cast<const uint8_t*>(c.file.data()), c.file.size())), c.contents);
}

// Each row of the table becomes a test of its own, so a new row needs no other change.
INSTANTIATE_TEST_SUITE_P(Files, BufferCases, ::testing::ValuesIn(bufferCases), NamedCase());

// Both ends are included: Numbered(1, 14) gives fourteen lines, two more than the slots from 4 to
// 15 can take.
std::string Numbered(int from, int to) {
  std::string lines;
  for (int i = from; i <= to; i++) lines += "M" + std::to_string(i) + "\n";
  return lines;
}

// The second row splits its literal after \x1A because a hex escape takes in every hex digit that
// follows, and the "A" would become part of it.
const FileCase macroCases[] = {
    {"no bytes: one empty line", "", "count 4; 4 "},
    {"Ctrl-Z first: one empty line", "\x1A" "A\n", "count 4; 4 "},
    {"comments only", "#only\r\n!comments\r\n(and these\r\n", "count 3"},
    {"lines skipped by their first character", "!x\n#x\n(x\n (x\nA!\n", "count 5; 4  (x; 5 A!"},
    {"an empty line takes a slot", "A\n\nB\n", "count 6; 4 A; 5 ; 6 B"},
    {"an empty last line is not there", "A\n", "count 4; 4 A"},
    {"twelve lines at most", "!skip\n" + Numbered(1, 14),
     "count 15; 4 M1; 5 M2; 6 M3; 7 M4; 8 M5; 9 M6; 10 M7; 11 M8; 12 M9; 13 M10; 14 M11; 15 M12"},
    {"a line is cut to 45", std::string(60, 'Q') + "\nNEXT\n", "count 5; 4 " + std::string(45, 'Q') + "; 5 NEXT"},
    {"CR alone and CR LF", "A\rB\r\nC", "count 6; 4 A; 5 B; 6 C"},
};

class MacroCases : public ::testing::TestWithParam<FileCase> {};

TEST_P(MacroCases, SlotsAndCount) {
  const FileCase& c = GetParam();
  EXPECT_EQ(Describe(ParseMacroFile(reinterpret_cast<const uint8_t*>(c.file.data()), c.file.size())), c.contents);
}

INSTANTIATE_TEST_SUITE_P(Files, MacroCases, ::testing::ValuesIn(macroCases), NamedCase());

// Describe starts at slot 4, so text wrongly put in slots 1 to 3 would not show in the cases
// above. Three lines fill slots 4 to 6, and the two loops check all the named slots around them.
TEST(MacroParse, SlotsOneToThreeStayEmpty) {
  const std::string file = "A\nB\nC\n";
  MacroFileContents contents = ParseMacroFile(reinterpret_cast<const uint8_t*>(file.data()), file.size());
  for (int i = 1; i <= 3; i++) EXPECT_TRUE(contents.slots[i].Empty()) << i;
  for (int i = 7; i <= 15; i++) EXPECT_TRUE(contents.slots[i].Empty()) << i;
}

}  // namespace
