// The exit dialog's answers.
#include "files/config.h"

#include <gtest/gtest.h>

#include "tests/headless_fixture.h"
#include "tui/popup.h"

class ExitQuestion : public HeadlessStation {
 protected:
  void SetUp() override {
    HeadlessStation::SetUp();
    InitPopups();
    station.operatingMode = ModeReceive;
  }
};

TEST_F(ExitQuestion, OnlyYesAndEnterQuit) {
  struct Case {
    std::vector<uint8_t> keys;
    bool quits;
  } cases[] = {{{'y'}, true}, {{'Y'}, true}, {{13}, true}, {{'n'}, false},
               {{27}, false}, {{' '}, false}, {{0, 59}, false}};
  for (const Case& c : cases) {
    station.quitRequested = false;
    station.operatingMode = ModeReceive;
    auto before = Snapshot();
    PushKeys(c.keys);
    ExitDialog();
    EXPECT_EQ(station.quitRequested, c.quits) << int(c.keys[0]);
    EXPECT_EQ(station.operatingMode, c.quits ? ModeIdle : ModeReceive);
    EXPECT_EQ(Snapshot(), before) << "the question is taken off the screen";
    // An extended key answers with its 0; its scan code stays for the
    // command loop.
    if (c.keys.size() > 1) {
      EXPECT_EQ(ReadKey(), c.keys[1]);
    }
    EXPECT_FALSE(KeyPressed());
  }
}

TEST_F(ExitQuestion, SaveQuestionOnlyWhenSomethingChanged) {
  std::vector<std::string> titles;
  // The title stands on the frame row just above the popup's interior.
  SetHeadlessKeyReadHook([&] { titles.push_back(Text(39, console.windowTop, 6)); });
  PushKeys({'y', 'n'});
  ExitDialog();
  EXPECT_TRUE(station.quitRequested);
  EXPECT_EQ(titles.size(), 1u);
  EXPECT_EQ(ReadKey(), 'n');  // not asked: the key is still there

  titles.clear();
  station.quitRequested = false;
  station.configDirty = true;
  PushKeys({'y', 'n'});
  ExitDialog();
  EXPECT_TRUE(station.quitRequested);
  ASSERT_EQ(titles.size(), 2u);
  EXPECT_EQ(titles[0], " EXIT ");
  EXPECT_EQ(titles[1], " SAVE ");
  EXPECT_FALSE(KeyPressed());
}

TEST_F(ExitQuestion, QuestionText) {
  SetHeadlessKeyReadHook([&] {
    EXPECT_EQ(Text(23, 13, 38), "  Do you really want to quit ?  (Y/N) ");
    EXPECT_EQ(WhereX(), 35);  // on the Y of (Y/N)
    EXPECT_EQ(At(21, 12).attr, 14);
  });
  PushKeys({'n'});
  ExitDialog();
}
