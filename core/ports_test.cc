// The bit helpers and the port tables.
#include "core/ports.h"

#include <gtest/gtest.h>

#include "tests/headless_fixture.h"

TEST(BitHelpers, TestSetAndClear) {
  EXPECT_TRUE(TestBit(0x90, 4));
  EXPECT_TRUE(TestBit(0x90, 7));
  EXPECT_FALSE(TestBit(0x90, 5));
  EXPECT_EQ(ClearBit(0x0B, 1), 0x09);
  EXPECT_EQ(SetBit(0x08, 0), 0x09);
  EXPECT_TRUE(TestBit(INT32_MIN, 31));
  EXPECT_EQ(SetBit(0, 31), INT32_MIN);
  EXPECT_EQ(ClearBit(-1, 31), INT32_MAX);
}

class SerialPorts : public HeadlessStation {};

TEST_F(SerialPorts, OnlyTheNamedPortsArePresent) {
  struct Case {
    std::vector<std::string> ports;
    int count;
  } cases[] = {{{}, 0}, {{"sim", "sim"}, 2}, {{"sim", "sim", "sim", "sim"}, 4}};
  for (const Case& c : cases) {
    Start(c.ports);
    EXPECT_EQ(ComPortCount(), c.count);
    for (int n = 0; n <= 5; n++) {
      bool present = n >= 1 && n <= c.count;
      EXPECT_EQ(ComPort(n).Present(), present) << "COM" << n;
      EXPECT_EQ(ComPort(n).Number(), present ? n : 0) << "COM" << n;
    }
  }
}

// Every port the machine lacks is the same port as no port: a choice of
// one compares equal to any other, as the configuration file and the
// status line rely on.
TEST_F(SerialPorts, MissingPortsAreOnePort) {
  Start({"sim", "sim"});
  EXPECT_EQ(ComPort(3), ComPort(4));
  EXPECT_EQ(ComPort(3), SerialPort());
  EXPECT_FALSE(ComPort(1) == ComPort(2));
  EXPECT_FALSE(ComPort(2) == SerialPort());
  EXPECT_EQ(ComPort(2), SerialPort(2));
}

TEST_F(SerialPorts, ALineChangesAloneAndAMissingPortIsNotTouched) {
  Start({"sim", "sim"});
  SerialPort com2 = ComPort(2);
  com2.WriteControlLines(0x08);  // OUT2, kept through the changes below
  com2.Raise(LineDtr);
  com2.Raise(LineRts);
  EXPECT_EQ(com2.ControlLines(), 0x0B);
  EXPECT_TRUE(com2.ControlLineUp(LineRts));
  com2.Lower(LineRts);
  EXPECT_EQ(com2.ControlLines(), 0x09);
  EXPECT_FALSE(com2.ControlLineUp(LineRts));
  SerialPort com3 = ComPort(3);  // the machine lacks it
  com3.Raise(LineDtr);
  com3.WriteControlLines(0xFF);
  EXPECT_EQ(com3.ControlLines(), 0);
  EXPECT_EQ(ComPort(1).ControlLines(), 0);
  EXPECT_EQ(com2.ControlLines(), 0x09);
}

// A loop-back port's status lines follow its control lines, read and told
// ahead alike; a missing port reads 0, steady for ever.
TEST_F(SerialPorts, StatusLinesReadAndForecast) {
  Start({"sim:loop", "sim"});
  SerialPort com1 = ComPort(1);
  com1.WriteControlLines(0x01);  // DTR: DSR
  EXPECT_EQ(com1.StatusLines(), 0x20);
  EXPECT_TRUE(com1.StatusLineUp(LineDsr));
  EXPECT_FALSE(com1.StatusLineUp(LineCts));
  EXPECT_FALSE(com1.StatusLineUp(32)) << "a bit past the lines is never up";
  uint8_t value = 0;
  uint64_t through = 0;
  ASSERT_TRUE(com1.ForecastStatusLines(TickNumber(), value, through));
  EXPECT_EQ(value, 0x20);
  value = 0xFF;
  through = 0;
  ASSERT_TRUE(ComPort(3).ForecastStatusLines(TickNumber(), value, through));
  EXPECT_EQ(value, 0);
  EXPECT_EQ(through, UINT64_MAX);
  EXPECT_EQ(ComPort(3).StatusLines(), 0);
}
