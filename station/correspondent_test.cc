// The correspondent entry and its field editor.
#include "station/correspondent.h"

#include <gtest/gtest.h>

#include "platform/internal.h"
#include "tests/headless_fixture.h"
#include "tui/popup.h"

// Feeds scripted keys to the correspondent popup and its field editor, then checks the station
// state and the text on the headless screen. The Edit helper runs the editor alone on one text,
// while the other tests go through CorrespondentEntry with a full key sequence. Keys must be
// pushed before the call that reads them, and a sequence has to end with a key that leaves the
// editor. Slots show what was committed, the his fields what was typed.
class Correspondent : public HeadlessStation {
 protected:
  void SetUp() override {
    HeadlessStation::SetUp();
    InitPopups();
    station.macroSlots[2].Assign("599");
    station.operatingMode = ModeReceive;
  }
  template <int N>
  static std::string Str(const BoundedText<N>& text) {
    return std::string(reinterpret_cast<const char*>(text.chars), text.length);
  }
  // Runs the editor on text with the keys; returns the result code.
  uint8_t Edit(BoundedText<12>& text, const std::vector<uint8_t>& keys, int maxLen = 11) {
    // Column 15, row 1 of this window is screen column 65, row 16, where the tests read the edited
    // text back.
    Window(51, 16, 78, 18);
    PushKeys(keys);
    station.editCursor = static_cast<uint8_t>(text.length + 1);
    uint8_t code;
    EditField(15, 1, static_cast<int16_t>(maxLen), text, code);
    // A leftover key means the editor returned too early, and it would also spill into the next
    // run.
    EXPECT_FALSE(KeyPressed()) << "keys left over";
    return code;
  }
};

// Special keys arrive as two bytes, Ext and then one of these codes. Without Ext before it, 72
// would be the letter H.
constexpr uint8_t Ext = 0, Up = 72, Down = 80, Left = 75, Right = 77, Ins = 82, Del = 83, End = 79;

TEST_F(Correspondent, EmptyEntryCommitsTheDefaultReport) {
  // SetUp put 599 here; with the slot cleared, the 599 found below must come from the commit.
  station.macroSlots[2].Clear();
  PushKeys({13, 13, 13});
  CorrespondentEntry();
  EXPECT_EQ(Str(station.macroSlots[1]), "");
  EXPECT_EQ(Str(station.macroSlots[2]), "599");
  EXPECT_EQ(Str(station.macroSlots[3]), "");
  EXPECT_EQ(Text(65, 17, 4), "599 ");
  EXPECT_EQ(station.operatingMode, ModeReceive);
  EXPECT_EQ(PopupDepth(), 0);
}

TEST_F(Correspondent, FieldsMoveByTheTable) {
  // Up in field 0 gives (0 + 2) % 3 = 2, so one Enter there commits. In the last case three
  // backspaces empty the preset 599, and Down skips the default that Enter would fill in.
  struct Case {
    const char* name;
    std::vector<uint8_t> keys;
    const char *call, *rst, *nameField;
  } cases[] = {
      {"up in the call field goes to the name", {Ext, Up, 'o', 'p', 13}, "", "599", "OP"},
      {"down in the name field goes to the call",
       {Ext, Up, Ext, Down, 'g', '1', 'a', 13, 13, 13},
       "G1A",
       "599",
       ""},
      {"up or down leaves an empty report empty",
       {13, 8, 8, 8, Ext, Down, 13},
       "",
       "",
       ""},
  };
  for (const Case& c : cases) {
    // Each case starts afresh, which also drops the previous case's typing; the report is
    // therefore preset again below.
    ClearStationState();
    InitPopups();
    station.hisRst.Assign("599");
    PushKeys(c.keys);
    CorrespondentEntry();
    EXPECT_EQ(Str(station.macroSlots[1]), c.call) << c.name;
    EXPECT_EQ(Str(station.macroSlots[2]), c.rst) << c.name;
    EXPECT_EQ(Str(station.macroSlots[3]), c.nameField) << c.name;
    EXPECT_FALSE(KeyPressed()) << c.name;
  }
}

TEST_F(Correspondent, CancelKeepsTheBoxButNotTheTyping) {
  PushKeys({'o', 'l', 'd', '1', 13, 13, 13});
  CorrespondentEntry();
  auto box = [] {
    std::string cells;
    for (int row = 15; row <= 19; row++) cells += Text(50, row, 30);
    return cells;
  };
  std::string before = box();
  // The four backspaces remove OLD1, which hisCall still holds from the first entry, and 27
  // cancels after NEW is typed.
  PushKeys({8, 8, 8, 8, 'n', 'e', 'w', 27});
  CorrespondentEntry();
  EXPECT_EQ(Str(station.macroSlots[1]), "OLD1");
  EXPECT_EQ(Str(station.hisCall), "NEW");
  EXPECT_EQ(Text(65, 16, 5), "OLD1 ");
  EXPECT_EQ(box(), before);
  // The next entry starts from what was typed.
  SetHeadlessKeyReadHook([&] { EXPECT_EQ(Text(65, 16, 4), "NEW "); });
  PushKeys({27});
  CorrespondentEntry();
}

TEST_F(Correspondent, Editing) {
  struct Case {
    // For the overwrite case, ABC starts with the cursor at 4. Two Lefts bring it to 2, so X
    // replaces B and gives AXC; in insert mode the same keys give AXBC.
    const char* name;
    const char* start;
    bool insert;
    std::vector<uint8_t> keys;
    const char* result;
    int maxLen;
  } cases[] = {
      {"backspace removes the last character wherever the cursor is", "ABC", false,
       {Ext, Left, Ext, Left, Ext, Left, 8, 13}, "AB", 11},
      {"overwrite replaces at the cursor", "ABC", false, {Ext, Left, Ext, Left, 'x', 13}, "AXC", 11},
      {"insert inserts at the cursor", "ABC", true, {Ext, Left, Ext, Left, 'x', 13}, "AXBC", 11},
      {"past the end a key is appended", "AB", false, {Ext, Right, Ext, Right, 'c', 13}, "ABC", 11},
      {"a full field takes no more keys", "ABCDEF", false, {Ext, Left, 'z', 13}, "ABCDEF", 6},
      {"a full field takes no more in insert mode", "ABCDEF", true, {'z', 13}, "ABCDEF", 6},
      {"del removes the character at the cursor", "ABC", false, {Ext, Left, Ext, Left, Ext, Del, 13}, "AC", 11},
      {"end empties the field", "ABC", false, {Ext, End, 'q', 13}, "Q", 11},
      {"keys outside the accepted set are dropped", "", false, {'-', '.', '?', 'a', '/', '%', '!', ' ', 13}, "A/%! ", 11},
  };
  for (const Case& c : cases) {
    BoundedText<12> text;
    text.Assign(c.start);
    // The mode lives in the station state and outlasts an edit, so each case sets its own.
    station.insertMode = c.insert;
    EXPECT_EQ(Edit(text, c.keys, c.maxLen), EditDone) << c.name;
    EXPECT_EQ(Str(text), c.result) << c.name;
    // Enter leaves the cursor behind the last character even when typing stopped in the middle of
    // the text.
    EXPECT_EQ(station.editCursor, text.length + 1) << c.name;
    // The extra blank proves that a removed character is also wiped from the screen.
    EXPECT_EQ(Text(65, 16, static_cast<int>(std::strlen(c.result)) + 1), std::string(c.result) + " ") << c.name;
    Window(1, 1, 80, 25);
    ClrScr();
  }
}

TEST_F(Correspondent, InsKeySwitchesModeAndCursorShape) {
  BoundedText<12> text;
  station.insertMode = false;
  // The mode carries over to the second Edit call, where the same key must switch it back.
  Edit(text, {Ext, Ins, 13});
  EXPECT_TRUE(station.insertMode);
  EXPECT_EQ(platform::cursorStart, 0);
  EXPECT_EQ(platform::cursorEnd, 31);
  Edit(text, {Ext, Ins, 13});
  EXPECT_FALSE(station.insertMode);
  EXPECT_EQ(platform::cursorStart, 30);
}

TEST_F(Correspondent, EditResults) {
  BoundedText<12> text;
  EXPECT_EQ(Edit(text, {Ext, Up}), EditUp);
  EXPECT_EQ(Edit(text, {Ext, Down}), EditDown);
  EXPECT_EQ(Edit(text, {27}), EditCancel);
}

TEST_F(Correspondent, EndKeyClearsTheBoxAndAllThreeSlots) {
  PushKeys({'d', 'l', '1', 'x', 13, 13, 'j', 'o', 13});
  CorrespondentEntry();
  EXPECT_EQ(Text(65, 16, 4), "DL1X");
  // The macro label's attribute is 15 while its slot holds text and 8 once it is empty.
  EXPECT_EQ(At(2, 22).attr, 15);
  ClearCorrespondent();
  for (int i = 1; i <= 3; i++) EXPECT_TRUE(station.macroSlots[i].Empty());
  EXPECT_TRUE(station.hisRst.Empty());
  // Fifteen cells from column 64 reach column 78, the full width that ClearCorrespondent wipes.
  EXPECT_EQ(Text(64, 16, 15), std::string(15, ' '));
  EXPECT_EQ(Text(64, 17, 15), std::string(15, ' '));
  EXPECT_EQ(At(2, 22).attr, 8);
  EXPECT_EQ(At(5, 22).attr, 8);
}

// The contact's start, for the log: when its call is first committed.
TEST_F(Correspondent, TheCallsEntryTimeIsKeptUntilTheCallChanges) {
  int64_t before = UtcMilliseconds();
  PushKeys({'d', 'l', '1', 'x', 13, 13, 13});
  CorrespondentEntry();
  int64_t entered = station.callEnteredAt;
  EXPECT_GE(entered, before);
  EXPECT_LE(entered, UtcMilliseconds());

  // Moved back so that a fresh stamp could not happen to equal the kept one.
  station.callEnteredAt = entered - 60000;  // a minute ago
  PushKeys({13, 13, 'j', 'o', 13});  // the name added later
  CorrespondentEntry();
  EXPECT_EQ(station.callEnteredAt, entered - 60000);

  // DL1X and DL1Y have the same length, so only the comparison of their characters can notice the
  // change.
  PushKeys({8, 'y', 13, 13, 13});  // another call: DL1Y
  CorrespondentEntry();
  EXPECT_GE(station.callEnteredAt, entered);

  PushKeys({27});  // cancelled: nothing committed
  // An arbitrary nonzero mark: any new stamp or clearing would replace it.
  station.callEnteredAt = 5;
  CorrespondentEntry();
  EXPECT_EQ(station.callEnteredAt, 5);

  ClearCorrespondent();
  EXPECT_EQ(station.callEnteredAt, 0);
  // The empty call equals the empty slot, but a time of 0 still enters the stamping branch, which
  // must store 0 again.
  PushKeys({13, 13, 13});  // no call: no start
  CorrespondentEntry();
  EXPECT_EQ(station.callEnteredAt, 0);
}
