// The mouse driver over terminal reports: the visibility counter, and the
// ranges a terminal cannot hold its pointer to.
#include <gtest/gtest.h>

#include "platform/platform.h"
#include "platform/terminal.h"

namespace {

class MouseDriver : public ::testing::Test {
 protected:
  void SetUp() override {
    StartHeadless({});
    EnableHeadlessMouse(true);
    ASSERT_TRUE(MouseDriverReset());
  }
  void TearDown() override { StopHeadless(); }
  static int Buttons() {
    int x, y, buttons;
    MouseDriverRead(x, y, buttons);
    return buttons;
  }
  static std::pair<int, int> Position() {
    int x, y, buttons;
    MouseDriverRead(x, y, buttons);
    return {x, y};
  }
};

TEST_F(MouseDriver, CounterShowsThePointerAtZeroOnly) {
  using platform::MouseReportingWanted;
  EXPECT_FALSE(MouseReportingWanted()) << "hidden after a reset";
  MouseDriverShow();
  EXPECT_TRUE(MouseReportingWanted());
  MouseDriverShow();  // never above 0
  MouseDriverHide();
  EXPECT_FALSE(MouseReportingWanted());
  MouseDriverHide();
  MouseDriverShow();
  EXPECT_FALSE(MouseReportingWanted()) << "two hides need two shows";
  MouseDriverShow();
  EXPECT_TRUE(MouseReportingWanted());
  EXPECT_TRUE(MouseDriverReset());
  EXPECT_FALSE(MouseReportingWanted());
}

TEST_F(MouseDriver, EventsGiveDriverUnitsAndButtons) {
  PushMouseEvent(10, 19, 1);
  EXPECT_EQ(Position(), std::make_pair(80, 152));
  EXPECT_EQ(Buttons(), 1);
  PushMouseEvent(10, 19, 3);
  EXPECT_EQ(Buttons(), 3);
  PushMouseEvent(11, 19, 4);
  EXPECT_EQ(Buttons(), 4);
  PushMouseEvent(79, 24, 0);
  EXPECT_EQ(Position(), std::make_pair(632, 192));
  EXPECT_EQ(Buttons(), 0);
}

// The start-up ranges: columns 1..48 of rows 18..22.
TEST_F(MouseDriver, PressOutsideTheRangesIsNoPress) {
  MouseDriverSetXRange(0, 376);
  MouseDriverSetYRange(138, 168);
  struct {
    int column, row, buttons;
    int x, y, held;
  } steps[] = {
      {60, 19, 1, 376, 152, 0},  // right of the boxes: clamped, not pressed
      {10, 5, 2, 80, 138, 0},    // above them
      {10, 23, 1, 80, 168, 0},   // below them
      {10, 19, 0, 80, 152, 0},
      {10, 19, 2, 80, 152, 2},   // inside: pressed
      {60, 19, 2, 376, 152, 2},  // held while moved out: still held
      {60, 19, 3, 376, 152, 2},  // a second button pressed outside: not
      {60, 19, 0, 376, 152, 0},  // released outside
  };
  for (const auto& s : steps) {
    PushMouseEvent(s.column, s.row, s.buttons);
    EXPECT_EQ(Position(), std::make_pair(s.x, s.y)) << s.column << "," << s.row;
    EXPECT_EQ(Buttons(), s.held) << s.column << "," << s.row << " buttons " << s.buttons;
  }
}

// Every cell of the band counts, row 18 too, whose top units lie above the
// range: its press reads back in its own cell. Cells around the band do not.
TEST_F(MouseDriver, EveryCellOfTheStartUpBandTakesAPress) {
  MouseDriverSetXRange(0, 376);
  MouseDriverSetYRange(138, 168);
  for (int row = 15; row <= 24; row++)  // 0-based, as the terminal reports
    for (int column = 0; column <= 52; column++) {
      bool band = row >= 17 && row <= 21 && column <= 47;
      PushMouseEvent(column, row, 2);
      auto [x, y] = Position();
      EXPECT_EQ(Buttons(), band ? 2 : 0) << "column " << column + 1 << ", row " << row + 1;
      if (band) {
        EXPECT_EQ(std::make_pair(x / 8, y / 8), std::make_pair(column, row)) << x << "," << y;
      }
      PushMouseEvent(column, row, 0);
    }
  PushMouseEvent(5, 17, 1);
  EXPECT_EQ(Position(), std::make_pair(40, 138)) << "row 18 reads as the range's top";
}

// Moves reported while a button is held: the position follows the pointer,
// clamped at the ranges' edges, and the button stays held until it is let
// go. A press made outside is no press, also when dragged inside.
TEST_F(MouseDriver, DragMovesThePositionWithTheButtonHeld) {
  MouseDriverSetXRange(0, 376);
  MouseDriverSetYRange(138, 168);
  struct {
    int column, row, buttons;
    int x, y, held;
  } steps[] = {
      {2, 19, 1, 16, 152, 1},    // left down on box 1
      {9, 19, 1, 72, 152, 1},    // dragged onto box 2
      {20, 21, 1, 160, 168, 1},  // onto a slot label
      {60, 10, 1, 376, 138, 1},  // off the band: clamped, still held
      {20, 20, 3, 160, 160, 3},  // back, and the right pressed too
      {21, 20, 2, 168, 160, 2},  // the left let go
      {21, 20, 0, 168, 160, 0},
      {60, 19, 1, 376, 152, 0},  // left down outside
      {9, 19, 1, 72, 152, 0},    // dragged inside: still no press
      {9, 19, 0, 72, 152, 0},
      {9, 19, 1, 72, 152, 1},    // pressed again inside: a press
  };
  for (const auto& s : steps) {
    PushMouseEvent(s.column, s.row, s.buttons);
    EXPECT_EQ(Position(), std::make_pair(s.x, s.y)) << s.column << "," << s.row;
    EXPECT_EQ(Buttons(), s.held) << s.column << "," << s.row << " buttons " << s.buttons;
  }
}

TEST_F(MouseDriver, RangesClampThePositionAndMayComeReversed) {
  PushMouseEvent(70, 2, 0);
  MouseDriverSetXRange(376, 0);
  MouseDriverSetYRange(168, 138);
  EXPECT_EQ(Position(), std::make_pair(376, 138));
  EXPECT_TRUE(MouseDriverReset());
  PushMouseEvent(70, 2, 1);
  EXPECT_EQ(Position(), std::make_pair(560, 16)) << "a reset gives back the whole screen";
  EXPECT_EQ(Buttons(), 1);
}

// With the reporting off no release can arrive: a button held when the
// pointer is hidden must not stay down for the next time it shows.
TEST_F(MouseDriver, HidingLetsGoOfTheButtons) {
  MouseDriverShow();
  PushMouseEvent(3, 19, 1);
  EXPECT_EQ(Buttons(), 1);
  MouseDriverHide();
  EXPECT_EQ(Buttons(), 0);
  MouseDriverShow();
  EXPECT_EQ(Buttons(), 0);
  // Still held at the terminal: its next report, a move, holds it again.
  PushMouseEvent(4, 19, 1);
  EXPECT_EQ(Buttons(), 1);
}

TEST(MouseDriverAbsent, NoMouseWithoutTheHeadlessHook) {
  StartHeadless({});
  EXPECT_FALSE(MouseDriverReset());
  PushMouseEvent(3, 19, 1);
  int x, y, buttons;
  MouseDriverRead(x, y, buttons);
  EXPECT_EQ(buttons, 0);
  MouseDriverSetXRange(0, 632);  // harmless without a mouse
  MouseDriverSetYRange(0, 198);
  MouseDriverShow();
  MouseDriverHide();
  EXPECT_FALSE(platform::MouseReportingWanted());
  // StartHeadless forgets an enabled mouse of an earlier test.
  EnableHeadlessMouse(true);
  StartHeadless({});
  EXPECT_FALSE(MouseDriverReset());
  StopHeadless();
}

}  // namespace
