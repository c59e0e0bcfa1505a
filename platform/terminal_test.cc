// How the terminal writer shows attributes and cursor shapes.
#include "platform/terminal.h"

#include <curses.h>
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>

namespace platform {
namespace {

// PC colours carry blue in bit 0 and red in bit 2, curses the other way round, so the ends swap:
// PC 1 becomes 4 and PC 6 becomes 3.
TEST(TerminalLook, PcColoursInTerminalOrder) {
  const int expected[8] = {COLOR_BLACK, COLOR_BLUE, COLOR_GREEN, COLOR_CYAN,
                           COLOR_RED, COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};
  for (int c = 0; c < 8; c++) EXPECT_EQ(TerminalColourOf(c), expected[c]) << c;
}

// Every foreground on every background gets its own look, the pair holds
// the right colours, and the pairs stay within what the depth initialises.
TEST(TerminalLook, EveryAttributeHasItsOwnColours) {
  for (ColourDepth depth : {ColourDepth::Eight, ColourDepth::Sixteen}) {
    // Keyed by pair and bold alone, since blink and reverse are checked to be false below; the
    // value is the attribute that first took the look.
    std::map<std::pair<int, bool>, int> looks;
    // Stops short of bit 7, the blink bit, so attr >> 4 is a plain background of 0 to 7.
    for (int attr = 0; attr < 128; attr++) {
      int fg = attr & 15, bg = attr >> 4;
      CellLook look = LookOfAttribute(static_cast<uint8_t>(attr), depth);
      EXPECT_FALSE(look.blink);
      EXPECT_FALSE(look.reverse);
      EXPECT_GE(look.pair, 0);
      EXPECT_LE(look.pair, HighestPair(depth));
      // An insert that finds its key taken leaves the old entry, so on a clash it->second names
      // the earlier attribute.
      auto [it, fresh] = looks.insert({{look.pair, look.bold}, attr});
      EXPECT_TRUE(fresh) << "attributes " << it->second << " and " << attr << " look the same";
      int shownFg, shownBg;
      ColoursOfPair(look.pair, depth, shownFg, shownBg);
      EXPECT_EQ(shownBg, TerminalColourOf(bg)) << attr;
      if (depth == ColourDepth::Sixteen) {
        // The bright bit is worth 8 in the colour number here: light red, 12, is red's 1 plus 8,
        // or 9.
        EXPECT_EQ(shownFg, TerminalColourOf(fg) + (fg & 8)) << attr;
        EXPECT_FALSE(look.bold);
        EXPECT_GE(look.pair, 1) << "pair 0 has the terminal's own colours";
      } else {
        EXPECT_EQ(shownFg, TerminalColourOf(fg)) << attr;
        EXPECT_EQ(look.bold, (fg & 8) != 0) << attr;
      }
    }
  }
}

TEST(TerminalLook, EightColoursFitInSixtyFourPairs) {
  // 8 foregrounds on 8 backgrounds, numbered from 0.
  EXPECT_EQ(HighestPair(ColourDepth::Eight), 63);
  EXPECT_EQ(LookOfAttribute(0x07, ColourDepth::Eight), (CellLook{0, false, false, false}));
  EXPECT_EQ(LookOfAttribute(0x0F, ColourDepth::Eight), (CellLook{0, true, false, false}));
  // Light red blinking, the test-mode label.
  CellLook label = LookOfAttribute(140, ColourDepth::Eight);
  EXPECT_TRUE(label.bold);
  EXPECT_TRUE(label.blink);
  // 140 is 0x8C, which is 12 with the blink bit set; that bit must not reach the pair number.
  EXPECT_EQ(label.pair, LookOfAttribute(12, ColourDepth::Eight).pair);
  // 16 foregrounds on 8 backgrounds, numbered from 1 because pair 0 is left out.
  EXPECT_EQ(HighestPair(ColourDepth::Sixteen), 128);
}

TEST(TerminalLook, WithoutColoursBackgroundsShowReversed) {
  EXPECT_EQ(LookOfAttribute(0x07, ColourDepth::None), (CellLook{0, false, false, false}));
  // Background 1 gives the reverse and foreground 15 the bold; 0x8C below has background 0 once
  // its blink bit is set aside.
  EXPECT_EQ(LookOfAttribute(0x1F, ColourDepth::None), (CellLook{0, true, false, true}));
  EXPECT_EQ(LookOfAttribute(0x8C, ColourDepth::None), (CellLook{0, true, true, false}));
}

TEST(TerminalLook, FourCursorShapesLookDifferent) {
  CursorLook hidden = LookOfCursor(0x20, 0x20);
  CursorLook normal = LookOfCursor(6, 7);
  CursorLook insert = LookOfCursor(0, 31);
  CursorLook overwrite = LookOfCursor(30, 31);
  EXPECT_EQ(hidden.visibility, 0);
  EXPECT_EQ(LookOfCursor(0x26, 7).visibility, 0);  // bit 5 hides whatever the lines
  EXPECT_EQ(normal, (CursorLook{1, 3}));  // blinking underline
  EXPECT_EQ(insert, (CursorLook{2, 2}));  // steady block
  EXPECT_EQ(overwrite, (CursorLook{1, 4}));  // steady underline
}

TEST(TerminalLook, SmallTerminalNotice) {
  char text[128];
  SmallTerminalNotice(70, 20, text, sizeof text);
  // Wrapped in a string so that the characters are compared, not two pointers.
  EXPECT_EQ(std::string(text), "tonekey needs a terminal of at least 80 x 25; this one is 70 x 20");
}

}  // namespace
}  // namespace platform
