// The devices behind the receive and the transmit port on the status box's
// bottom border: how a name is shown in its room, and where both stand.
#include "core/port_devices.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "core/layout.h"
#include "core/ports.h"
#include "core/screen.h"
#include "core/start_values.h"
#include "tests/headless_fixture.h"

namespace {

TEST(DeviceLabel, NamesFitTheirRoomPrintably) {
  const std::string byId = "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0";
  struct Case {
    std::string name, target;
    size_t room;
    std::string shown;
  } cases[] = {
      {"/dev/ttyUSB0", "", 23, "/dev/ttyUSB0"},
      {"sim:demo", "", 8, "sim:demo"},  // exactly its room
      {"a\x1B[2Jb", "", 23, "a\\x1B[2Jb"},
      {"/dev/J\xC3\xB6rg", "", 23, "/dev/J\\xC3\\xB6rg"},  // the screen is no UTF-8 terminal
      {"tab\there\x7F", "", 23, "tab\\x09here\\x7F"},
      // Too long: the device the link stood for, when that fits.
      {byId, "/dev/ttyUSB0", 23, "/dev/ttyUSB0"},
      {byId, "/dev/ttyUSB0", 11, "/de..-port0"},
      // Else its start and its end.
      {byId, "", 23, "/dev/se..5BI-if00-port0"},
      {"sim:log=/tmp/station/keying.log", "", 20, "sim:lo..n/keying.log"},
      {"sim:demo", "", 7, "s..demo"},
      {"abcdef", "", 3, "abc"},
  };
  for (const Case& c : cases) {
    std::string shown = DeviceLabel(c.name, c.target, c.room);
    EXPECT_EQ(shown, c.shown) << c.name << " in " << c.room;
    EXPECT_LE(shown.size(), c.room) << c.name;
  }
}

class PortDevices : public HeadlessStation {
 protected:
  void StartOn(const std::vector<std::string>& ports) {
    Start(ports);
    SetStartValues();
    Window(1, 1, 80, 25);
    DrawBox(1, 23, 79, 25, 15);
  }
  // The receive port's label ends at column 45, the transmit port's at 77.
  static std::string RxLabel(size_t length) { return EndingAt(45, length); }
  static std::string TxLabel(size_t length) { return EndingAt(77, length); }
  static std::string EndingAt(int last, size_t length) {
    return Text(last + 1 - static_cast<int>(length), 25, static_cast<int>(length));
  }
  // Row 25 with every cell that is not the border's line or corner as
  // itself, the line as '-'.
  static std::string Border() {
    std::string row;
    for (int column = 1; column <= 79; column++) {
      uint8_t ch = At(column, 25).ch;
      row += ch == 0xC4 ? '-' : ch == 0xC0 || ch == 0xD9 ? '+' : static_cast<char>(ch);
    }
    return row;
  }
};

TEST_F(PortDevices, EachPortNamesItsDeviceOrNone) {
  struct Case {
    std::vector<std::string> ports;
    int rx, tx;  // 0: the start value
    std::string rxLabel, txLabel;
  } cases[] = {
      {{}, 0, 0, " COM3: none ", " COM2: none "},
      {{"sim:loop"}, 1, 1, " COM1: sim:loop ", " COM1: sim:loop "},
      {{"sim:loop"}, 0, 1, " COM3: none ", " COM1: sim:loop "},
      {{"sim", "sim:test"}, 0, 0, " COM3: none ", " COM2: sim:test "},
      {{"sim", "sim", "sim:demo", "sim"}, 0, 4, " COM3: sim:demo ", " COM4: sim "},
  };
  for (const Case& c : cases) {
    StartOn(c.ports);
    if (c.rx) station.rxPort = ComPort(c.rx);
    if (c.tx) station.txPort = ComPort(c.tx);
    DrawPortDevices();
    EXPECT_EQ(RxLabel(c.rxLabel.size()), c.rxLabel);
    EXPECT_EQ(TxLabel(c.txLabel.size()), c.txLabel);
    EXPECT_EQ(At(46 - static_cast<int>(c.rxLabel.size()) + 1, 25).attr, 15);
    EXPECT_EQ(Border().substr(0, 2), "+-");
    EXPECT_EQ(Border().substr(77), "-+");
  }
}

// A name too long for its room fills it: the receive port's from column 3,
// the transmit port's from column 47, a border cell between them.
TEST_F(PortDevices, LongNamesFillTheirRoomAndNoMore) {
  char pattern[] = "/tmp/tonekey-port-devices-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  std::string log = std::string(pattern) + "/a-log-of-the-keying-of-this-station.log";
  StartOn({"sim:log=" + log});
  station.rxPort = ComPort(1);
  station.txPort = ComPort(1);
  DrawPortDevices();
  std::string row = Border();
  EXPECT_EQ(row.substr(0, 9), "+- COM1: ") << row;
  EXPECT_EQ(row.substr(41, 7), "log - C") << row;
  EXPECT_EQ(row.substr(46, 8), " COM1: s") << row;
  EXPECT_EQ(row.substr(72), ".log -+") << row;
  EXPECT_NE(row.find(".."), std::string::npos) << row;
  StopHeadless();
  unlink(log.c_str());
  rmdir(pattern);
}

// A shorter name after a longer one leaves the border whole around it; the
// console's window, cursor and colour are as they were.
TEST_F(PortDevices, RedrawnWithTheBorderWholeAndTheConsoleKept) {
  StartOn({"sim:loop,polled,test", "sim"});
  station.rxPort = ComPort(1);
  station.txPort = ComPort(1);
  DrawPortDevices();
  station.rxPort = ComPort(2);
  station.txPort = ComPort(2);
  Window(6, 3, 74, 6);
  TextColor(11);
  GotoXY(4, 2);
  ConsoleState before = console;
  DrawPortDevices();
  EXPECT_EQ(console.windowLeft, before.windowLeft);
  EXPECT_EQ(console.windowBottom, before.windowBottom);
  EXPECT_EQ(console.cursorColumn, before.cursorColumn);
  EXPECT_EQ(console.cursorRow, before.cursorRow);
  EXPECT_EQ(console.textAttr, before.textAttr);
  EXPECT_EQ(Border(), "+--------------------------------- COM2: sim --------------------- COM2: sim -+");
}

TEST_F(PortDevices, PortNumbersOfTheChosenPorts) {
  StartOn({"sim", "sim"});
  EXPECT_EQ(ReceivePortNumber(), 3);  // COM3 is missing: the start value
  EXPECT_EQ(TransmitPortNumber(), 2);
  station.rxPort = ComPort(2);
  station.txPort = ComPort(1);
  EXPECT_EQ(ReceivePortNumber(), 2);
  EXPECT_EQ(TransmitPortNumber(), 1);
}

}  // namespace
