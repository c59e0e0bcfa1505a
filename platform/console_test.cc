// The console's window, colour rule and character output.
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>

#include "tests/headless_fixture.h"

class Console : public HeadlessStation {};

TEST_F(Console, WindowIsIgnoredUnlessItFitsTheScreen) {
  Window(11, 5, 20, 7);
  struct Case {
    int x1, y1, x2, y2;
  } refused[] = {{0, 1, 10, 10}, {5, 5, 4, 10}, {1, 1, 81, 25}, {1, 3, 80, 26}, {1, 4, 80, 3}};
  for (const Case& c : refused) {
    Window(c.x1, c.y1, c.x2, c.y2);
    EXPECT_EQ(console.windowLeft, 10);
    EXPECT_EQ(console.windowBottom, 6);
  }
  GotoXY(3, 2);
  Window(1, 1, 80, 25);
  EXPECT_EQ(WhereX(), 1);  // a new window homes the cursor
  EXPECT_EQ(WhereY(), 1);
}

TEST_F(Console, CursorMovesOnlyWithinTheWindow) {
  Window(11, 5, 20, 7);
  GotoXY(4, 2);
  GotoXY(11, 1);
  GotoXY(1, 4);
  GotoXY(0, 1);
  EXPECT_EQ(WhereX(), 4);
  EXPECT_EQ(WhereY(), 2);
}

TEST_F(Console, ColourRuleKeepsTheBackground) {
  console.textAttr = 0x17;
  struct Case {
    int colour;
    uint8_t attr;
  } cases[] = {{14, 0x1E}, {140, 0x9C}, {7, 0x17}, {16, 0x90}};
  for (const Case& c : cases) {
    console.textAttr = 0x17;
    TextColor(c.colour);
    EXPECT_EQ(console.textAttr, c.attr) << c.colour;
  }
  console.textAttr = 0x8E;
  TextBackground(4);
  EXPECT_EQ(console.textAttr, 0xCE);
  TextBackground(12);  // only 3 bits of background
  EXPECT_EQ(console.textAttr, 0xCE);
}

TEST_F(Console, OutputWrapsAtTheRightEdgeAndScrollsThePastBottomRow) {
  Window(11, 5, 20, 7);
  TextColor(12);
  WriteText("0123456789abcdefghijABCDEFGHIJxyz");
  // Four rows of output in a three-row window: the first row scrolled away.
  EXPECT_EQ(Text(11, 5, 10), "abcdefghij");
  EXPECT_EQ(Text(11, 6, 10), "ABCDEFGHIJ");
  EXPECT_EQ(Text(11, 7, 10), "xyz       ");
  EXPECT_EQ(At(11, 7).attr, 12);
  EXPECT_EQ(At(14, 7).attr, 12);  // the new row is blank in the current attribute
  EXPECT_EQ(Text(10, 5, 1), " ");
  EXPECT_EQ(Text(21, 6, 1), " ");
  EXPECT_EQ(WhereX(), 4);
  EXPECT_EQ(WhereY(), 3);
}

TEST_F(Console, ControlCharacters) {
  Window(11, 5, 20, 7);
  WriteText("ab\bc");
  EXPECT_EQ(Text(11, 5, 3), "ac ");
  WriteChar(13);
  EXPECT_EQ(WhereX(), 1);
  WriteChar(8);  // no further left than the first column
  EXPECT_EQ(WhereX(), 1);
  WriteChar(10);
  EXPECT_EQ(WhereY(), 2);
  EXPECT_EQ(WhereX(), 1);
  WriteChar(7);  // the bell writes nothing
  EXPECT_EQ(Text(11, 6, 1), " ");
  WriteChar(1);  // other control codes are glyphs
  EXPECT_EQ(At(11, 6).ch, 1);
}

TEST_F(Console, NumbersAreRightAligned) {
  GotoXY(1, 1);
  WriteNumber(7, 3);
  WriteNumber(140, 2);
  EXPECT_EQ(Text(1, 1, 6), "  7140");
  // Formatted as printf's "%*ld" formats them.
  const long values[] = {0, 9, 10, -1, -70, 99999, LONG_MAX, LONG_MIN};
  const int widths[] = {0, 1, 3, 6, 25};
  for (long value : values)
    for (int width : widths) {
      char expected[64];
      int n = std::snprintf(expected, sizeof expected, "%*ld", width, value);
      GotoXY(1, 2);
      WriteNumber(value, width);
      EXPECT_EQ(Text(1, 2, n), expected) << value << " in " << width;
      EXPECT_EQ(WhereX(), n + 1) << value << " in " << width;
    }
}

TEST_F(Console, ClearBlanksOnlyTheWindow) {
  WriteText("xxxxxxxxxxxxxxxxxxxxxxxxx");
  Window(3, 1, 5, 1);
  TextBackground(1);
  ClrScr();
  EXPECT_EQ(Text(1, 1, 7), "xx   xx");
  EXPECT_EQ(At(3, 1).attr, 0x17);
  EXPECT_EQ(At(6, 1).attr, 0x07);
}
