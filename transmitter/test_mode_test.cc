// Test mode's DTR against the key-down limit, tick by tick: on the transmit
// port it keys the transmitter and goes down at the limit, and the
// foreground then ends test mode and says why; on another port it stays.
#include "transmitter/test_mode.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/layout.h"
#include "core/start_values.h"
#include "station/receive_loop.h"
#include "station/tick.h"
#include "tests/receiver_fixture.h"
#include "transmitter/keyer.h"
#include "transmitter/transmit_mode.h"
#include "tui/popup.h"

using namespace receiver_test;

namespace {

constexpr uint8_t AltT = 20, Alt1 = 120;

class TestModeLimit : public ReceiverFixture {
 protected:
  void SetUp() override {
    ReceiverFixture::SetUp();
    Fresh();
  }
  // A station as start-up leaves it: receiving on COM3, keying COM2, the
  // receive line read from the ports.
  void Fresh() {
    Start({"sim", "sim", "sim", "sim"});
    readReceiveStatus = ReadPortStatus;
    InitPopups();
    InstallTick(TimerInterrupt);
  }
  void TearDown() override {
    SetHeadlessKeyReadHook(nullptr);
    ReceiverFixture::TearDown();
  }
  static void Keys(const std::vector<uint8_t>& keys) {
    PushKeys(keys);
    ReceiveCommandLoop();
  }
  static void ReceiveOn(int n) { Keys({0, static_cast<uint8_t>(Alt1 + n - 1)}); }
  static int Dtr(int n) { return ComPort(n).ControlLines() & 1; }
  static std::vector<Cell> Screen() {
    std::vector<Cell> cells;
    for (int row = 0; row < ScreenRows; row++)
      for (int column = 0; column < ScreenColumns; column++) cells.push_back(GetCell(column, row));
    return cells;
  }
  // Rows 9..18 right of the TEXT window (which the tick writes), the
  // banner box among them, as text and colours.
  static std::string BannerOf(const std::vector<Cell>& screen) {
    std::string text;
    for (int row = BannerBox.y1; row <= 18; row++)
      for (int column = TextArea.x2 + 2; column <= ScreenColumns; column++) {
        const Cell& cell = screen[static_cast<size_t>((row - 1) * ScreenColumns + column - 1)];
        text += static_cast<char>(cell.ch);
        text += static_cast<char>(cell.attr);
      }
    return text;
  }
  static std::string Banner() { return BannerOf(Screen()); }
  // The text of a message box the foreground shows while it waits for its
  // key, and the mode the tick is in meanwhile.
  std::string shown;
  uint8_t modeShown = 0xFF;
  void WatchMessages() {
    shown.clear();
    SetHeadlessKeyReadHook([this] {
      if (PopupDepth() == 0) return;
      std::string row = ScreenText(13, 1, 80);
      size_t left = row.find('\xBA'), right = row.find('\xBA', left + 1);
      row = row.substr(left + 1, right - left - 1);
      shown = row.substr(row.find_first_not_of(' '), row.find_last_not_of(' ') - row.find_first_not_of(' ') + 1);
      modeShown = station.operatingMode;
    });
  }
};

// Test mode raised with Alt-T on COM rx (COM2 is the transmit port), an
// action `at` ticks later, then ticks one at a time: how long test mode's
// DTR stayed up (-1: still up after 1000 ticks) and whether the limit took
// it down.
TEST_F(TestModeLimit, TestModeDtrOnTheTransmitPortIsHeldToTheLimit) {
  struct Case {
    const char* name;
    int rx;
    int at;
    std::function<void()> action;
    int ticksUp;
    bool limitHit;
  };
  auto nothing = [] {};
  const Case cases[] = {
      {"receiving on the transmit port", 2, 0, nothing, 100, true},
      {"receiving on another port", 3, 0, nothing, -1, false},
      {"the receive port changed while on: DTR stays on the transmit port", 2, 50, [] { ReceiveOn(3); }, 100, true},
      {"off and on again: counted from the new raise", 2, 50, [] { Keys({0, AltT, 0, AltT}); }, 150, true},
      {"its port made the transmit port past the limit", 3, 150,
       [] { station.txPort = ComPort(3); }, 151, true},
      {"the transmit port moved to another port", 2, 50, [] { station.txPort = ComPort(1); }, -1,
       false},
      {"the keyer writes the register: the line is the keyer's", 2, 50, [] { StopTransmit(); }, 51, false},
      {"the stop handler drops it", 2, 50, [] { StopKeying(); }, 51, false},
      {"the stop handler drops it on a port made the transmit port later", 3, 50,
       [] {
         StopKeying();
         station.txPort = ComPort(3);
       },
       51, false},
      {"the mode idle (a dialog open)", 2, 10, [] { station.operatingMode = ModeIdle; }, 100, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fresh();
    station.maxKeyDownTicks = 100;
    ReceiveOn(c.rx);
    Keys({0, AltT});
    ASSERT_EQ(Dtr(c.rx), 1);
    int up = -1;
    for (int t = 1; t <= 1000; t++) {
      if (t == c.at + 1) c.action();
      RunTicks(1);
      if (Dtr(c.rx) == 0 && up < 0) up = t;
    }
    EXPECT_EQ(up, c.ticksUp);
    EXPECT_EQ(station.testDtrLimitHit, c.limitHit);
    if (c.limitHit) {
      EXPECT_FALSE(station.testDtrPort.Present());
    }
  }
}

// The foreground's side, in receive and in transmit mode: the limit's
// message names the port and the limit, test mode ends, and the screen is
// as Alt-T off leaves it, the TRANSMIT window's cursor where it was.
TEST_F(TestModeLimit, AtTheLimitTestModeEndsWithAMessage) {
  struct Case {
    const char* name;
    bool transmit;
    int32_t limitTicks;
    const char* message;
  };
  const Case cases[] = {
      {"receive mode, the start-up limit", false, 820, "Test mode off: DTR of COM2 was up 3 s, the key-down limit"},
      {"receive mode, half a second", false, 137, "Test mode off: DTR of COM2 was up 0.5 s, the key-down limit"},
      // On COM3, made the transmit port in transmit mode: entering transmit
      // mode writes the transmit port's register, which takes test mode's
      // DTR there down at once.
      {"transmit mode, 1.5 s", true, 411, "Test mode off: DTR of COM3 was up 1.5 s, the key-down limit"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fresh();
    station.maxKeyDownTicks = c.limitTicks;
    int port = c.transmit ? 3 : 2;
    ReceiveOn(port);
    std::vector<Cell> before = Screen();
    Keys({0, AltT});
    if (c.transmit) {
      EnterTransmitMode();
      PushKeys({0, 122});  // Alt-3: COM3 the transmit port
      TransmitKey();
      ASSERT_EQ(station.txPort, ComPort(3));
      GotoXY(7, 3);  // where typing left off
    }
    int x = WhereX(), y = WhereY();
    std::string banner = Banner();
    RunTicks(c.limitTicks + 5);
    ASSERT_TRUE(station.testDtrLimitHit);
    EXPECT_EQ(Banner(), banner) << "the tick leaves the screen to the foreground";
    EXPECT_TRUE(station.testMode);

    WatchMessages();
    PushKeys({'x'});
    uint8_t mode = station.operatingMode;
    if (c.transmit) TransmitEvent();
    else ReceiveModeEvents();
    EXPECT_EQ(shown, c.message);
    EXPECT_EQ(modeShown, ModeIdle) << "the tick rests while the box is open";
    EXPECT_EQ(station.operatingMode, mode);
    EXPECT_FALSE(station.testMode);
    EXPECT_FALSE(station.testDtrLimitHit);
    EXPECT_EQ(Dtr(port), 0);
    if (c.transmit) {
      EXPECT_EQ(WhereX(), x);
      EXPECT_EQ(WhereY(), y);
      LeaveTransmitMode();
    }
    EXPECT_EQ(PopupDepth(), 0);
    EXPECT_EQ(Banner(), BannerOf(before));
    // Once: a second look shows nothing.
    shown.clear();
    ReceiveModeEvents();
    EXPECT_EQ(shown, "");
  }
}

// Alt-T between the limit and the foreground's look: the operator ended
// test mode; no message comes, and test mode raised again stays on.
TEST_F(TestModeLimit, AnAltTBeforeTheMessageLeavesNoneStanding) {
  station.maxKeyDownTicks = 100;
  ReceiveOn(2);
  Keys({0, AltT});
  RunTicks(120);
  ASSERT_TRUE(station.testDtrLimitHit);
  Keys({0, AltT});
  EXPECT_FALSE(station.testMode);
  WatchMessages();
  PushKeys({'x'});  // for a box, if one opened
  ReceiveModeEvents();
  EXPECT_EQ(shown, "");
  Keys({0, AltT});
  RunTicks(50);
  PushKeys({'x'});
  ReceiveModeEvents();
  EXPECT_EQ(shown, "");
  EXPECT_TRUE(station.testMode);
  EXPECT_EQ(Dtr(2), 1);
}

// While test mode is on the banner box's lower edge says so, steadily;
// Alt-T off leaves the screen as it was.
TEST_F(TestModeLimit, TheScreenSaysTestModeIsOn) {
  std::vector<Cell> before = Screen();
  Keys({0, AltT});
  EXPECT_EQ(ScreenText(TestNoticeRow, 57, 73), " *** T E S T *** ");
  EXPECT_EQ(ScreenText(BannerBox.y2, 52, 77), " TEST MODE: Alt-T ENDS IT ");
  EXPECT_EQ(ScreenText(BannerBox.y2, 51, 51), "\xC4");
  EXPECT_EQ(ScreenText(BannerBox.y2, 78, 79), "\xC4\xD9");
  for (int x = 52; x <= 77; x++) EXPECT_EQ(AttrAt(x, BannerBox.y2), 0x4F) << x;
  Keys({0, AltT});
  EXPECT_EQ(Screen(), before);
}

}  // namespace
