// The line structure of the station's text files, taken from bytes.
#include "files/text_lines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/case_names.h"

namespace {

struct LinesCase {
  const char* name;
  std::string bytes;
  int maxLength;
  std::vector<std::string> lines;
};

// GoogleTest finds this by argument lookup and prints the case's name instead of a dump of the
// struct's bytes.
void PrintTo(const LinesCase& c, std::ostream* os) { *os << c.name; }

// Drives the reader as its callers must: AtEnd is asked before each Next, because a returned 0 may
// just as well be an empty line. The buffer holds exactly maxLength bytes, with no room to spare.
std::vector<std::string> Lines(const std::string& bytes, int maxLength) {
  TextLines text(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  std::vector<std::string> lines;
  std::vector<uint8_t> line(static_cast<size_t>(maxLength));
  while (!text.AtEnd()) {
    int length = text.Next(line.data(), maxLength);
    lines.emplace_back(reinterpret_cast<const char*>(line.data()), static_cast<size_t>(length));
  }
  return lines;
}

// Literals are split after \x1A where a hex digit follows, as the C would otherwise join the
// escape. The row with a NUL gives its length, since a string made from a plain literal would end
// there.
const LinesCase linesCases[] = {
    {"no bytes, no line", "", 10, {}},
    {"a last line without its end", "A", 10, {"A"}},
    {"LF ends a line", "A\nB\n", 10, {"A", "B"}},
    {"CR LF ends a line", "A\r\nB\r\n", 10, {"A", "B"}},
    {"CR alone ends a line", "A\rB\r", 10, {"A", "B"}},
    {"an empty line between", "A\n\nB", 10, {"A", "", "B"}},
    {"CR CR is two line ends", "A\r\rB", 10, {"A", "", "B"}},
    {"LF CR is two line ends", "A\n\rB", 10, {"A", "", "B"}},
    {"only line ends", "\r\n\n\r", 10, {"", "", ""}},
    {"Ctrl-Z ends the file", "A\r\nB\x1A" "C\r\n", 10, {"A", "B"}},
    {"Ctrl-Z first: no line", "\x1A" "A", 10, {}},
    {"Ctrl-Z after a CR: no LF taken", "A\r\x1A\nB", 10, {"A"}},
    {"a long line is cut, its rest skipped", "ABCDEF\nG", 3, {"ABC", "G"}},
    {"a line end in the skipped rest still ends it", "ABCD\rE", 2, {"AB", "E"}},
    {"a cut exactly at the limit", "ABC\nD", 3, {"ABC", "D"}},
    {"NUL and other bytes are text", std::string("A\0\x7F\xFF", 4), 10, {std::string("A\0\x7F\xFF", 4)}},
    {"a limit of nothing", "ABC\nD\n", 0, {"", ""}},
};

class TextLinesCases : public ::testing::TestWithParam<LinesCase> {};

TEST_P(TextLinesCases, SplitAsTheReaderReads) {
  const LinesCase& c = GetParam();
  EXPECT_EQ(Lines(c.bytes, c.maxLength), c.lines);
}

INSTANTIATE_TEST_SUITE_P(Bytes, TextLinesCases, ::testing::ValuesIn(linesCases), NamedCase());

TEST(TextLines, AtTheEndNothingIsTaken) {
  const uint8_t bytes[] = {'A', '\n'};
  TextLines text(bytes, sizeof bytes);
  uint8_t line[4] = {'x', 'x', 'x', 'x'};
  EXPECT_EQ(text.Next(line, 4), 1);
  EXPECT_TRUE(text.AtEnd());
  EXPECT_EQ(text.Next(line, 4), 0);
  // Still 'x': Next adds no terminating NUL after the one character it stored.
  EXPECT_EQ(line[1], 'x');
  // A null pointer is fine with size 0, as AtEnd compares the position with the size before it
  // looks at a byte.
  TextLines none(nullptr, 0);
  EXPECT_TRUE(none.AtEnd());
  EXPECT_EQ(none.Next(line, 4), 0);
}

}  // namespace
