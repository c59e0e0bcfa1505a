// The receive-mode keys: their effect on the station and on the status
// line, and test mode with the receive port's DTR.
#include "station/receive_loop.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "receiver/receiver.h"
#include "receiver/synchro.h"
#include "station/tick.h"
#include "tests/receiver_fixture.h"
#include "tui/popup.h"
#include "tui/receive_windows.h"

using namespace receiver_test;

namespace {

constexpr uint8_t F9 = 67, Home = 71, Up = 72, Left = 75, Right = 77, End = 79, Down = 80, Del = 83, CtrlF9 = 102;
constexpr uint8_t AltT = 20;

class ReceiveKeys : public ReceiverFixture {
 protected:
  void Keys(const std::vector<uint8_t>& keys) {
    PushKeys(keys);
    ReceiveCommandLoop();
  }
  void Extended(uint8_t scan, int times = 1) {
    for (int i = 0; i < times; i++) Keys({0, scan});
  }
  // Status line, screen columns x1..x2 of row 24.
  std::string Status(int x1, int x2) { return ScreenText(24, x1, x2); }
};

TEST_F(ReceiveKeys, WordSeparationStaysWithin3And20) {
  Extended(Left, 4);
  EXPECT_EQ(stationReceiver.wordSeparation, 3);
  EXPECT_EQ(Status(58, 59), " 3");
  Extended(Left);
  EXPECT_EQ(stationReceiver.wordSeparation, 3);
  Extended(Right, 20);
  EXPECT_EQ(stationReceiver.wordSeparation, 20);
  EXPECT_EQ(Status(58, 59), "20");
  EXPECT_EQ(AttrAt(58, 24) & 0x0F, 15);
}

TEST_F(ReceiveKeys, SynchroModeKeys) {
  EXPECT_EQ(Status(15, 29), "SYNCHRO: AUTO F");
  Extended(F9);
  EXPECT_FALSE(stationReceiver.autoSynchro);
  EXPECT_EQ(Status(24, 29), "MANUAL");
  Extended(CtrlF9);  // shown whatever AUTO or MANUAL
  EXPECT_FALSE(stationReceiver.fastSynchro);
  EXPECT_EQ(Status(24, 29), "AUTO S");
  Extended(F9);
  EXPECT_TRUE(stationReceiver.autoSynchro);
  EXPECT_EQ(Status(24, 29), "AUTO  ");
  Extended(CtrlF9);
  EXPECT_TRUE(stationReceiver.fastSynchro);
  EXPECT_EQ(Status(24, 29), "AUTO F");
}

TEST_F(ReceiveKeys, ArrowsStepTheSpeedOnlyInManual) {
  Extended(Up);
  Extended(Down);
  EXPECT_EQ(stationReceiver.samplePeriod, 10);
  EXPECT_EQ(Status(9, 12), " 70 ");
  Extended(F9);
  Extended(Up, 7);
  EXPECT_EQ(stationReceiver.samplePeriod, 5);
  EXPECT_EQ(Status(9, 12), "140\x18");
  EXPECT_EQ(ScreenText(23, 8, 16), "  49 WPM ");
  Extended(Down, 40);
  EXPECT_EQ(stationReceiver.samplePeriod, 35);
  EXPECT_EQ(Status(9, 12), " 20\x19");
  EXPECT_EQ(ScreenText(23, 8, 16), "   7 WPM ");
}

TEST_F(ReceiveKeys, HomeResetsPeriodAndBatchInBothModes) {
  for (bool manual : {false, true}) {
    if (manual) Extended(F9);
    stationReceiver.samplePeriod = 23;
    ShowReceiveWordsPerMinute(ReceiveWordsPerMinute(stationReceiver.samplePeriod));
    ASSERT_EQ(ScreenText(23, 8, 16), "  11 WPM ");
    stationReceiver.synchroSamples[4] = 1;
    stationReceiver.synchroCount = 9;
    Extended(Home);
    EXPECT_EQ(stationReceiver.samplePeriod, 10);
    EXPECT_EQ(stationReceiver.synchroCount, 1);
    EXPECT_EQ(stationReceiver.synchroSamples[4], 0);
    EXPECT_EQ(Status(9, 12), " ...");
    EXPECT_EQ(ScreenText(23, 8, 16), "  25 WPM ");  // the start period's
  }
}

TEST_F(ReceiveKeys, DelClearsTheTextWindow) {
  receiveWindows.textCursorX = 9;
  receiveWindows.textCursorY = 4;
  PutCell(10, 12, Cell{'Q', 0x0B});
  Extended(Del);
  EXPECT_EQ(GetCell(10, 12).ch, ' ');
  EXPECT_EQ(receiveWindows.textCursorX, 1);
  EXPECT_EQ(receiveWindows.textCursorY, 1);
  EXPECT_EQ(GetCell(0, 12).ch, 0xB3);  // the frame stays
  // The next decoded character starts at the top left.
  Feed("1000");
  EXPECT_EQ(GetCell(3, 9).ch, 'E');
}

TEST_F(ReceiveKeys, LineKeysNameTheLine) {
  Extended(126);  // Alt-7
  EXPECT_EQ(station.rxLine, 6);
  EXPECT_TRUE(station.rxLineName.Equals("RI"));
  EXPECT_EQ(Status(39, 44), "3/RI  ");
  EXPECT_TRUE(station.configDirty);
  Extended(127);
  EXPECT_EQ(station.rxLine, 7);
  EXPECT_EQ(Status(41, 44), "DCD ");
  Extended(125);
  EXPECT_EQ(Status(41, 44), "DSR ");
  Extended(124);
  EXPECT_EQ(station.rxLine, 4);
  EXPECT_EQ(Status(41, 44), "CTS ");
}

TEST_F(ReceiveKeys, UnknownKeysChangeNothing) {
  std::string before = Status(1, 80);
  Keys({'q', '7', 0, 59, 0, 130});
  EXPECT_EQ(Status(1, 80), before);
  EXPECT_FALSE(station.configDirty);
  EXPECT_EQ(stationReceiver.wordSeparation, 7);
  EXPECT_TRUE(stationReceiver.autoSynchro);
}

TEST_F(ReceiveKeys, EveryWaitingKeyIsHandled) {
  Keys({0, Left, 0, Left, 0, F9, 0, Right});
  EXPECT_EQ(stationReceiver.wordSeparation, 6);
  EXPECT_FALSE(stationReceiver.autoSynchro);
  EXPECT_FALSE(KeyPressed());
}

TEST_F(ReceiveKeys, KeysAfterAConfirmedExitAreStillHandled) {
  Keys({27, 'n'});
  EXPECT_FALSE(station.quitRequested);
  Keys({27, 'y', 0, Left});
  EXPECT_TRUE(station.quitRequested);
  EXPECT_EQ(stationReceiver.wordSeparation, 6);
}

// Alt-1..Alt-4 against the ports the machine has.
class ReceivePortKeys : public ReceiveKeys {
 protected:
  void SetUp() override { Start({"sim", "sim"}); }
};

TEST_F(ReceivePortKeys, OnlyExistingPortsCanBeChosen) {
  EXPECT_FALSE(station.rxPort.Present());  // COM3 is missing
  Extended(122);                       // Alt-3
  Extended(123);                       // Alt-4
  EXPECT_FALSE(station.rxPort.Present());
  EXPECT_FALSE(station.configDirty);
  EXPECT_EQ(Status(39, 39), "3");

  ComPort(2).WriteControlLines(0x03);  // DTR and RTS up on COM2
  Extended(121);         // Alt-2
  EXPECT_EQ(station.rxPort, ComPort(2));
  EXPECT_EQ(ComPort(2).ControlLines(), 0x01);  // RTS cleared, DTR kept
  EXPECT_TRUE(station.configDirty);
  EXPECT_EQ(Status(39, 39), "2");

  ComPort(1).WriteControlLines(0x02);
  Extended(120);  // Alt-1
  EXPECT_EQ(station.rxPort, ComPort(1));
  EXPECT_EQ(ComPort(1).ControlLines(), 0x00);
  EXPECT_EQ(ComPort(2).ControlLines(), 0x01);  // the previous port is left as it was
  EXPECT_EQ(Status(36, 39), "COM1");
}

// Each receive port chosen names its device under the RX field at once;
// the transmit port's stays.
TEST_F(ReceivePortKeys, TheChosenPortNamesItsDevice) {
  Start({"sim", "sim:loop"});
  station.txPort = ComPort(2);
  Extended(121);  // Alt-2
  EXPECT_EQ(ScreenText(25, 29, 45), "\xC4 COM2: sim:loop ");
  EXPECT_EQ(ScreenText(25, 60, 78), "\xC4\xC4 COM2: sim:loop \xC4");
  Extended(120);  // Alt-1
  EXPECT_EQ(ScreenText(25, 28, 45), std::string(7, '\xC4') + " COM1: sim ");
  EXPECT_EQ(ScreenText(25, 60, 78), "\xC4\xC4 COM2: sim:loop \xC4");
}

// Choosing the transmit port for receiving clears its RTS, unless PTT
// holds it up for a transmission (its tail): then PTT wins.
TEST_F(ReceivePortKeys, PttOnThePortKeepsItsRtsWhenTheReceivePortChanges) {
  station.txPort = ComPort(2);
  station.pttPort = ComPort(2);
  ComPort(2).WriteControlLines(0x02);
  Extended(121);  // Alt-2
  EXPECT_EQ(station.rxPort, ComPort(2));
  EXPECT_EQ(ComPort(2).ControlLines(), 0x02);
  station.pttPort = SerialPort();
  Extended(121);
  EXPECT_EQ(ComPort(2).ControlLines(), 0x00);
}

TEST_F(ReceivePortKeys, TestModeWithoutAReceivePortTouchesNoPort) {
  ComPort(2).WriteControlLines(0x00);
  Extended(AltT);
  EXPECT_TRUE(station.testMode);
  EXPECT_EQ(ComPort(2).ControlLines(), 0x00);
  EXPECT_EQ(ComPort(1).ControlLines(), 0x00);
  Extended(AltT);
  EXPECT_FALSE(station.testMode);
}

TEST_F(ReceiveKeys, TestModeLabelAndDtr) {
  std::string banner = ScreenText(12, 57, 75);
  ComPort(3).WriteControlLines(0x02);  // RTS up on the receive port, to see it kept
  Extended(AltT);
  EXPECT_TRUE(station.testMode);
  EXPECT_EQ(ScreenText(12, 57, 73), " *** T E S T *** ");
  EXPECT_EQ(AttrAt(57, 12), 0x8C);  // light red, blinking
  EXPECT_EQ(ComPort(3).ControlLines(), 0x03);
  EXPECT_EQ(ComPort(2).ControlLines(), 0x00);  // the transmit port is not touched

  // Test mode survives other keys.
  Extended(Left);
  EXPECT_TRUE(station.testMode);
  EXPECT_EQ(ComPort(3).ControlLines(), 0x03);

  Extended(AltT);
  EXPECT_FALSE(station.testMode);
  EXPECT_EQ(ScreenText(12, 57, 75), std::string(19, '\xC4'));
  EXPECT_EQ(ScreenText(12, 57, 75), banner);
  EXPECT_EQ(AttrAt(57, 12) & 0x0F, 7);
  EXPECT_EQ(ComPort(3).ControlLines(), 0x02);
}

// With a receiver interface whose test switch answers DTR, test mode puts a
// steady tone on the receive line, and the sampler sees marks.
TEST_F(ReceiveKeys, TestModeToneReachesTheSampler) {
  Start({"sim", "sim", "sim:test"});
  readReceiveStatus = ReadPortStatus;
  stationReceiver.samplePeriod = 2;
  for (int i = 0; i < 6; i++) TimerInterrupt();
  EXPECT_EQ(ScreenText(2, 4, 6), "   ");
  Extended(AltT);
  for (int i = 0; i < 6; i++) TimerInterrupt();
  EXPECT_EQ(ScreenText(2, 4, 6), "   ");  // the idle gap echoed at most three blanks
  EXPECT_EQ(ScreenText(2, 7, 9), "\xFE\xFE\xFE");
  Extended(AltT);
  for (int i = 0; i < 6; i++) TimerInterrupt();
  EXPECT_EQ(ScreenText(2, 10, 12), "   ");
}

TEST_F(ReceiveKeys, LeavingTestModeClearsDtrOnTheNewPort) {
  Extended(AltT);
  Extended(121);  // Alt-2 while test mode is on
  EXPECT_EQ(ComPort(3).ControlLines() & 1, 1);  // left on the old port
  ComPort(2).WriteControlLines(0x01);
  Extended(AltT);
  EXPECT_EQ(ComPort(2).ControlLines() & 1, 0);
  // The DTR test mode raised on the old port goes down with it too: left
  // up, it would be a raised line with no test label on the screen.
  EXPECT_EQ(ComPort(3).ControlLines() & 1, 0);
}

// When test mode raised DTR on the transmit port (COM2, chosen as the
// receive port), leaving test mode from another receive port must not leave
// the transmitter keyed.
TEST_F(ReceiveKeys, LeavingTestModeNeverLeavesTheTransmitPortKeyed) {
  Extended(121);  // Alt-2: receive on COM2, the transmit port
  Extended(AltT);
  EXPECT_EQ(ComPort(2).ControlLines() & 1, 1);
  Extended(122);  // Alt-3 while test mode is on
  EXPECT_EQ(ComPort(2).ControlLines() & 1, 1);  // still test mode: left as it was
  Extended(AltT);
  EXPECT_FALSE(station.testMode);
  EXPECT_EQ(ComPort(2).ControlLines() & 1, 0);
  EXPECT_EQ(ComPort(3).ControlLines() & 1, 0);
}

}  // namespace

// Alt-L opens the log form over the contact in the box, the tick idle
// while it is open; End clears the box without logging.
class LogKey : public ReceiveKeys {
 protected:
  void SetUp() override {
    ReceiveKeys::SetUp();
    char pattern[] = "/tmp/tonekey-log-XXXXXX";
    directory_ = mkdtemp(pattern);
    ASSERT_EQ(chdir(directory_.c_str()), 0);
  }
  void TearDown() override {
    SetHeadlessKeyReadHook(nullptr);
    ASSERT_EQ(chdir("/"), 0);
    std::filesystem::remove_all(directory_);
    ReceiveKeys::TearDown();
  }
  static std::string Log() {
    std::ifstream in("TONEKEY.ADI");
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  static std::string Screen() {
    std::string all;
    for (int row = 1; row <= 25; row++) all += ScreenText(row, 1, 80);
    return all;
  }
  // Alt-L and the keys for the form; the form's call row and the message
  // box's line, as they wait for their keys.
  std::string AltL(const std::vector<uint8_t>& formKeys, std::string& callRow) {
    std::string shown;
    SetHeadlessKeyReadHook([&] {
      std::string screen = Screen();
      if (screen.find(" LOG THE CONTACT ") != std::string::npos) callRow = ScreenText(10, 10, 30);
      if (PopupDepth() == 0) return;
      EXPECT_EQ(station.operatingMode, ModeIdle);
      std::string row = ScreenText(13, 1, 80);
      size_t left = row.find("\xBA "), right = row.find(" \xBA", left + 1);
      if (left != std::string::npos && right != std::string::npos && right - left < 60) {
        shown = row.substr(left + 1, right - left);
        shown = shown.substr(shown.find_first_not_of(' '));
        shown = shown.substr(0, shown.find_last_not_of(' ') + 1);
      }
    });
    PushKeys({0, 38});
    PushKeys(formKeys);
    ReceiveCommandLoop();
    SetHeadlessKeyReadHook(nullptr);
    EXPECT_EQ(station.operatingMode, ModeReceive);
    return shown;
  }
  std::string directory_;
};

TEST_F(LogKey, AltLOpensTheLogFormAndEndClearsTheBox) {
  station.macroSlots[1].Assign("DL1ABC");
  station.macroSlots[2].Assign("599");
  station.callEnteredAt = UtcMilliseconds();
  auto before = Screen();
  std::string callRow;
  // Esc in the form: nothing written, the screen as it was.
  AltL({27}, callRow);
  EXPECT_EQ(callRow, "HIS CALL : DL1ABC    ");
  EXPECT_EQ(Log(), "");
  EXPECT_EQ(Screen(), before);
  // The band typed, Enter: logged, and the message box says so.
  EXPECT_EQ(AltL({9, 9, '2', '0', 'm', 13, 'x'}, callRow), "DL1ABC logged, 20m");
  EXPECT_EQ(Screen(), before) << "the form and the message box are taken off the screen";
  std::string logged = Log();
  EXPECT_NE(logged.find("<EOH>\n<CALL:6>DL1ABC <QSO_DATE:8>"), std::string::npos) << logged;

  Keys({0, End});
  EXPECT_TRUE(station.macroSlots[1].Empty());
  EXPECT_EQ(Log(), logged);
  AltL({27}, callRow);
  EXPECT_EQ(callRow, "HIS CALL :           ");
}
