// The direct video writer: clipping to the window, saved rectangles and
// frames.
#include "tui/video.h"

#include <gtest/gtest.h>

#include "tests/headless_fixture.h"
#include "tui/popup.h"

// Checks the direct writer by reading the headless screen back: where writes are clipped, whether
// saved cells and console state return, and where a frame puts its title. Writes are relative to
// the current window, so a test sets one before it draws. Screen positions are 1-based but the
// console's window edges are 0-based, so Window(1, 1, 42, 5) has edges 0, 0, 41 and 4.
class Video : public HeadlessStation {};

TEST_F(Video, WritesAreCutAtTheWindowsRightEdge) {
  Window(11, 3, 20, 4);
  // Window column 8 is screen column 17, which leaves three cells up to the edge at 20, so only
  // ABC lands.
  VideoWriteText(8, 1, "ABCDEFG", 0x1E);
  EXPECT_EQ(Text(17, 3, 5), " ABC ");
  EXPECT_EQ(At(18, 3).attr, 0x1E);
  struct Case {
    int x, y;
  } outside[] = {{11, 1}, {0, 1}, {1, 0}, {1, 3}};
  // The starts lie one cell right of, left of, above and below the ten by two window.
  for (const Case& c : outside) VideoWriteText(c.x, c.y, "Z", 0x1E);
  for (int row = 1; row <= 25; row++)
    for (int column = 1; column <= 80; column++)
      if (At(column, row).ch == 'Z') ADD_FAILURE() << "written at " << column << "," << row;
  VideoWriteRepeat(1, 2, 0, 'Q', 0x70);
  EXPECT_EQ(At(11, 4).ch, ' ');
  VideoWriteRepeat(9, 2, 5, 'Q', 0x70);
  EXPECT_EQ(Text(18, 4, 4), " QQ ");
  EXPECT_EQ(WhereX(), 1);  // no write moves the cursor
}

TEST_F(Video, SavedWindowComesBackExactly) {
  for (int row = 1; row <= 25; row++)
    for (int column = 1; column <= 80; column++)
      PutCell(column - 1, row - 1, Cell{static_cast<uint8_t>(column + row), static_cast<uint8_t>(column * row)});
  auto before = Snapshot();
  Window(5, 6, 30, 12);
  static Cell saved[80 * 25];
  EXPECT_EQ(WindowBufferSize(), 26 * 7 * 2);
  VideoSaveWindow(saved);
  // Overwrites the window so that the restore has something to undo; the comparison takes in the
  // whole screen, so a stray write outside would show too.
  ClrScr();
  VideoWriteRepeat(1, 1, 26, 'x', 0x4F);
  VideoRestoreWindow(saved);
  EXPECT_EQ(Snapshot(), before);
}

TEST_F(Video, FrameCentresAndCutsItsTitle) {
  const uint8_t* title = reinterpret_cast<const uint8_t*>("ABCDEF");
  Window(1, 1, 42, 5);
  DrawFrame(title, 6, doubleFrame, 0x0B, 0x0C);
  EXPECT_EQ(Text(19, 1, 6), "ABCDEF");
  EXPECT_EQ(At(19, 1).attr, 0x0B);
  EXPECT_EQ(At(18, 1).ch, 0xCD);
  EXPECT_EQ(At(18, 1).attr, 0x0C);
  EXPECT_EQ(At(1, 1).ch, 0xC9);
  EXPECT_EQ(At(42, 5).ch, 0xBC);
  EXPECT_EQ(At(1, 3).ch, 0xBA);
  // The window shrank to the interior; growing it gives the frame's.
  EXPECT_EQ(console.windowLeft, 1);
  EXPECT_EQ(console.windowBottom, 3);
  GrowWindow();
  EXPECT_EQ(console.windowLeft, 0);
  EXPECT_EQ(console.windowTop, 0);
  EXPECT_EQ(console.windowRight, 41);
  EXPECT_EQ(console.windowBottom, 4);

  Window(50, 10, 55, 12);
  DrawFrame(title, 6, singleFrame, 0x0B, 0x0C);
  // Six columns leave four for the title. The literal is split because A to D are hex digits and
  // would otherwise be read as part of the first escape.
  EXPECT_EQ(Text(50, 10, 6), "\xDA" "ABCD" "\xBF");
}

TEST_F(Video, WindowStateRoundTrip) {
  Window(10, 10, 20, 15);
  GotoXY(3, 4);
  console.textAttr = 0x2A;
  WindowState state;
  SaveWindowState(state);
  Window(1, 1, 80, 25);
  console.textAttr = 0x07;
  RestoreWindowState(state);
  EXPECT_EQ(console.windowLeft, 9);
  EXPECT_EQ(console.windowBottom, 14);
  EXPECT_EQ(WhereX(), 3);
  EXPECT_EQ(WhereY(), 4);
  EXPECT_EQ(console.textAttr, 0x2A);
}
