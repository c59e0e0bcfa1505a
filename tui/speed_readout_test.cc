// The words per minute on the status box's border, with popups over it.
#include "tui/speed_readout.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/layout.h"
#include "core/screen.h"
#include "tests/headless_fixture.h"
#include "tui/popup.h"

namespace {

class SpeedReadout : public HeadlessStation {
 protected:
  void SetUp() override {
    HeadlessStation::SetUp();
    InitPopups();
    Window(1, 1, 80, 25);
    DrawBox(1, StatusRow - 1, 79, StatusRow + 1, 15);
    border = Snapshot();
  }
  std::vector<Cell> border;
};

TEST_F(SpeedReadout, FigureOnTheBorderInItsColour) {
  struct Case {
    int wpm;
    const char* text;
  } cases[] = {{0, "   0 WPM "}, {7, "   7 WPM "}, {24, "  24 WPM "}, {140, " 140 WPM "}, {1234, " 999 WPM "}};
  for (const Case& c : cases) {
    ShowSpeedInWordsPerMinute(TxWpmColumn, c.wpm);
    EXPECT_EQ(Text(TxWpmColumn, WpmRow, WpmWidth), c.text) << c.wpm;
  }
  std::vector<Cell> now = Snapshot();
  for (size_t i = 0; i < now.size(); i++) {
    int column = static_cast<int>(i % 80) + 1, row = static_cast<int>(i / 80) + 1;
    bool inside = row == WpmRow && column >= TxWpmColumn && column < TxWpmColumn + WpmWidth;
    if (!inside) EXPECT_TRUE(now[i] == border[i]) << "cell " << column << "," << row;
    else EXPECT_EQ(now[i].attr, border[i].attr) << "cell " << column << "," << row;
  }
}

// Popups over the figure are left as they are; the figure written while
// they were open is there once they close, whichever covered which cells.
TEST_F(SpeedReadout, WrittenBeneathPopupsShowsWhenTheyClose) {
  ShowSpeedInWordsPerMinute(TxWpmColumn, 24);
  OpenPopup(30, 10, 69, 24, " HELP ", 11, 12);  // covers columns 66..69 of the border
  TextColor(14);
  ClrScr();
  WriteText(std::string(40 * 13, '#').c_str());
  std::vector<Cell> first = Snapshot();
  OpenPopup(68, 20, 78, 25, " TWO ", 11, 12);  // covers 68..74, over the first
  std::vector<Cell> covered = Snapshot();
  ShowSpeedInWordsPerMinute(TxWpmColumn, 31);
  EXPECT_EQ(Snapshot(), covered);  // every cell of the figure is under a popup
  ClosePopup();
  // Columns 70..74 are uncovered now and show the new figure's end; 66..69
  // are still the first popup's, as it was.
  EXPECT_EQ(Text(70, WpmRow, 6), " WPM \xC4");
  for (int column = 66; column <= 69; column++) {
    size_t i = static_cast<size_t>((WpmRow - 1) * 80 + column - 1);
    EXPECT_TRUE(Snapshot()[i] == first[i]) << "column " << column;
  }
  ClosePopup();
  EXPECT_EQ(Text(TxWpmColumn - 1, WpmRow, WpmWidth + 2), "\xC4  31 WPM \xC4");
  EXPECT_EQ(At(TxWpmColumn, WpmRow).attr, border[(WpmRow - 1) * 80 + TxWpmColumn - 1].attr);
  // A popup elsewhere changes nothing.
  OpenPopup(5, 2, 75, 7, " TRANSMIT ", 11, 15);
  ShowSpeedInWordsPerMinute(TxWpmColumn, 25);
  EXPECT_EQ(Text(TxWpmColumn, WpmRow, WpmWidth), "  25 WPM ");
  ClosePopup();
  EXPECT_EQ(Text(TxWpmColumn, WpmRow, WpmWidth), "  25 WPM ");
}

}  // namespace
