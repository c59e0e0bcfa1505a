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

class PortTables : public HeadlessStation {};

TEST_F(PortTables, OnlyTheNamedPortsAreFound) {
  struct Case {
    std::vector<std::string> ports;
    int count;
  } cases[] = {{{}, 0}, {{"sim", "sim"}, 2}, {{"sim", "sim", "sim", "sim"}, 4}};
  const uint16_t bases[5] = {0, 0x3F8, 0x2F8, 0x3E8, 0x2E8};
  for (const Case& c : cases) {
    Start(c.ports);
    FindPorts();
    EXPECT_EQ(ComPortCount(), c.count);
    for (int n = 1; n <= 4; n++) {
      EXPECT_EQ(station.mcrPort[n], n <= c.count ? bases[n] + 4 : 0) << n;
      EXPECT_EQ(station.msrPort[n], n <= c.count ? bases[n] + 6 : 0) << n;
    }
  }
}

TEST_F(PortTables, ControlBitsOfAMissingPortTouchNothing) {
  Start({"sim", "sim"});
  FindPorts();
  SetControlBit(0x2FC, 0);
  SetControlBit(0x2FC, 1);
  ClearControlBit(0x2FC, 1);
  EXPECT_EQ(PortIn(0x2FC), 0x01);
  // COM3 does not exist: its address in the tables is 0, so the receive
  // port's control register would be 0 - 2.
  SetControlBit(static_cast<uint16_t>(0 - 2), 0);
  SetControlBit(0, 0);
  EXPECT_EQ(PortIn(0x3FC), 0);
  EXPECT_EQ(PortIn(0x2FC), 0x01);
}
