// Popups over popups, the pick list and the message box.
#include "tui/popup.h"

#include <gtest/gtest.h>

#include "core/screen.h"
#include "tests/headless_fixture.h"

// Runs popups, the pick list, the message box and the hot-key search on a headless screen and
// checks the cells they leave. The fixture fills the screen with a pattern before a test starts,
// so a cell lost or put back in the wrong place shows up. Keys are queued before the call that
// reads them, and snapshots taken around a call show whether the screen came back.
class Popups : public HeadlessStation {
 protected:
  void SetUp() override {
    HeadlessStation::SetUp();
    InitPopups();
    // The attribute is the 1-based row number, so At(x, 6) starts with attribute 6; the letter
    // moves on by one per column and row, so neighbouring cells differ.
    for (int row = 0; row < 25; row++)
      for (int column = 0; column < 80; column++)
        PutCell(column, row, Cell{static_cast<uint8_t>('a' + (column + row) % 26), static_cast<uint8_t>(row + 1)});
  }
};

TEST_F(Popups, SecondPopupCoversTheFirstAndClosingPutsEverythingBack) {
  auto screen = Snapshot();
  Window(2, 3, 70, 20);
  GotoXY(5, 6);
  console.textAttr = 0x1F;
  OpenPopup(10, 5, 40, 12, " ONE ", 11, 14);
  EXPECT_EQ(At(10, 5).ch, 0xC9);
  EXPECT_EQ(At(23, 5).attr, 11);  // title centred in the top line
  EXPECT_EQ(Text(23, 5, 5), " ONE ");
  ClrScr();
  WriteText("first");
  auto withFirst = Snapshot();

  OpenPopup(20, 8, 50, 15, " TWO ", 12, 15);
  // The covered popup went single-line with its title in the frame colour.
  EXPECT_EQ(At(10, 5).ch, 0xDA);
  EXPECT_EQ(At(10, 6).ch, 0xB3);
  EXPECT_EQ(At(23, 5).attr, 14);
  EXPECT_EQ(At(20, 8).ch, 0xC9);
  EXPECT_EQ(PopupDepth(), 2);

  ClosePopup();
  EXPECT_EQ(Snapshot(), withFirst);  // double frame and title attribute again
  EXPECT_EQ(console.windowLeft, 10);  // the first popup's interior
  ClosePopup();
  EXPECT_EQ(Snapshot(), screen);
  EXPECT_EQ(console.windowLeft, 1);
  EXPECT_EQ(console.windowTop, 2);
  EXPECT_EQ(WhereX(), 5);
  EXPECT_EQ(WhereY(), 6);
  EXPECT_EQ(console.textAttr, 0x1F);
  ClosePopup();  // none open: nothing happens
  EXPECT_EQ(Snapshot(), screen);
}

TEST_F(Popups, LongTitleIsKeptToSixtyThreeAndCutToTheFrame) {
  std::string title(70, 'T');
  title[0] = 'A';
  title[17] = 'R';
  title[18] = 'X';
  // Twenty columns leave 18 inside the frame, so 'R' at index 17 is the last character shown and
  // 'X' the first one dropped.
  OpenPopup(1, 1, 20, 4, title.c_str(), 11, 12);
  EXPECT_EQ(Text(2, 1, 18), title.substr(0, 18));
  ClosePopup();
  OpenPopup(1, 1, 70, 4, title.c_str(), 11, 12);
  EXPECT_EQ(Text(4, 1, 63), title.substr(0, 63));  // at (70 - 63) div 2 + 1 = 4
  ClosePopup();
}

// Five items on rows 1..5; the bar covers columns 2..5.
TEST_F(Popups, MenuChoose) {
  // An extended key is two bytes, 0 and then its scan code: 72 is up, 80 is down. In the Esc case
  // the bar goes to 4, then 3, before 27 gives back the initial 1.
  struct Case {
    const char* name;
    std::vector<uint8_t> keys;
    int initial;
    int result;
  } cases[] = {
      {"enter on the first", {13}, 0, 0},
      {"up at the top stays", {0, 72, 13}, 0, 0},
      {"down at the bottom stays", {0, 80, 0, 80, 13}, 3, 4},
      {"hot key moves, enter picks", {'D', 13}, 0, 3},
      {"lower-case hot key", {'c', 13}, 0, 2},
      {"esc returns initial", {'E', 0, 72, 27}, 1, 1},
      {"other keys do nothing", {'z', 0, 59, 13}, 2, 2},
      {"negative initial starts at 0", {0, 80, 13}, -1, 1},
  };
  for (const Case& c : cases) {
    Window(10, 5, 30, 12);
    auto before = Snapshot();
    PushKeys(c.keys);
    int8_t got = MenuChoose(2, 1, 6, 5, static_cast<int8_t>(c.initial), 0x40, "ABCDE");
    EXPECT_EQ(got, c.result) << c.name;
    EXPECT_EQ(Snapshot(), before) << c.name << ": the bar is erased";
    EXPECT_FALSE(KeyPressed()) << c.name;
  }
}

TEST_F(Popups, MenuBarIsAnAttributeXor) {
  Window(10, 5, 30, 12);
  auto before = Snapshot();
  HighlightBar(2, 2, 4, 0x40);
  // Window position (2, 2) is screen (11, 6), where the pattern's attribute is 6: the bar makes it
  // 0x46, and the same mask again brings back 6.
  for (int column = 11; column <= 14; column++) EXPECT_EQ(At(column, 6).attr, 6 ^ 0x40) << column;
  EXPECT_EQ(At(15, 6).attr, 6);
  EXPECT_EQ(At(10, 6).attr, 6);
  HighlightBar(2, 2, 4, 0x40);
  EXPECT_EQ(Snapshot(), before);
}

TEST_F(Popups, MessageBoxWidthFollowsTheText) {
  // The text starts three columns right of the left border. In the box over 1..79 that is column
  // 4, and the interior ends at 78, so 75 of 80 characters show.
  struct Case {
    int length;
    int left, right;
    int shown;
  } cases[] = {{24, 25, 55, 24}, {23, 25, 55, 23}, {71, 1, 79, 71}, {80, 1, 79, 75}};
  for (const Case& c : cases) {
    std::string text(c.length, 'M');
    text.back() = 'Z';
    auto before = Snapshot();
    bool seen = false;
    // The box is gone once MessageBox returns, so its cells are checked while it reads its key;
    // seen proves that the checks ran.
    SetHeadlessKeyReadHook([&] {
      seen = true;
      EXPECT_EQ(At(c.left, 12).ch, 0xC9) << c.length;
      EXPECT_EQ(At(c.right, 14).ch, 0xBC) << c.length;
      EXPECT_EQ(At(c.left, 13).attr, 0x4E) << c.length;
      EXPECT_EQ(At(c.left + 1, 13).attr, 0x4F) << c.length;
      EXPECT_EQ(Text(c.left + 3, 13, c.shown), text.substr(0, c.shown)) << c.length;
      EXPECT_EQ(At(40, 12).attr == 0x4F || At(40, 12).attr == 0x4E, true);
    });
    PushKeys({'k'});
    console.textAttr = 0x07;
    EXPECT_EQ(MessageBox(text.c_str()), 'k');
    EXPECT_TRUE(seen);
    // The hook refers to locals of this pass of the loop, so it must not outlive them.
    SetHeadlessKeyReadHook(nullptr);
    EXPECT_EQ(Snapshot(), before);
    EXPECT_EQ(console.textAttr, 0x07);
  }
}

TEST_F(Popups, MessageBoxDrawing) {
  // Draw the box the way MessageBox does and stop before the key: a key
  // that is an extended key returns 0 and leaves its scan code.
  PushKeys({0, 59});
  EXPECT_EQ(MessageBox("No buffer file available"), 0);
  EXPECT_EQ(ReadKey(), 59);
}

TEST_F(Popups, HotKeyIndex) {
  // The index is 1-based so that 0 can mean no match; the key is upper-cased before the search, so
  // 'b' finds 'B'.
  EXPECT_EQ(HotKeyIndex("ABC", 'b'), 2);
  EXPECT_EQ(HotKeyIndex("ABC", 'C'), 3);
  EXPECT_EQ(HotKeyIndex("ABC", 'd'), 0);
  EXPECT_EQ(HotKeyIndex("abc", 'a'), 0);  // the hot keys are not upper-cased
}
