// The mode a dialog holds, and the record's start values.
#include "core/station_state.h"

#include <gtest/gtest.h>

#include "core/start_values.h"
#include "tests/headless_fixture.h"

namespace {

class StationRecord : public HeadlessStation {};

// A dialog's guard holds its mode while it lives and then gives back the
// one before, whatever that was, nested guards included.
TEST_F(StationRecord, ScopedModePutsBackTheModeBefore) {
  for (Mode before : {ModeIdle, ModeReceive, ModeTransmit}) {
    station.operatingMode = before;
    {
      ScopedMode dialog(ModeIdle);
      EXPECT_EQ(station.operatingMode, ModeIdle) << int(before);
      {
        ScopedMode inner(ModeTransmit);
        EXPECT_EQ(station.operatingMode, ModeTransmit) << int(before);
      }
      EXPECT_EQ(station.operatingMode, ModeIdle) << "the inner guard gives back the outer's mode";
    }
    EXPECT_EQ(station.operatingMode, before);
  }
}

TEST_F(StationRecord, AKeptModeStaysAfterTheGuard) {
  station.operatingMode = ModeReceive;
  {
    ScopedMode dialog(ModeIdle);
    dialog.Keep();
  }
  EXPECT_EQ(station.operatingMode, ModeIdle);
}

// SetStartValues is a fresh record: whatever a run changed goes back to
// its start value, the ports to COM3 and COM2 as chosen, even where the
// machine lacks them.
TEST_F(StationRecord, StartValuesAreAFreshRecord) {
  Start({"sim", "sim"});
  station.rxPort = ComPort(1);
  station.txPort = ComPort(1);
  station.pttPort = ComPort(1);
  station.operatingMode = ModeIdle;
  station.txSpeed = 100;
  station.macroSlots[2].Assign("579");
  station.rxLine = LineDcd;
  station.rxLineName.Assign("DCD");
  station.maxKeyDownTicks = 5;
  station.configDirty = true;
  SetStartValues();
  EXPECT_FALSE(station.configDirty);
  EXPECT_FALSE(station.pttPort.Present());
  EXPECT_EQ(station.operatingMode, ModeReceive);
  EXPECT_EQ(station.txSpeed, StartTxSpeed);
  EXPECT_EQ(station.txSpeedShown, StartTxSpeed);
  EXPECT_TRUE(station.macroSlots[2].Equals("599"));
  EXPECT_TRUE(station.macroSlots[1].Empty());
  EXPECT_EQ(station.rxLine, LineCts);
  EXPECT_TRUE(station.rxLineName.Equals("CTS"));
  EXPECT_EQ(station.maxKeyDownTicks, TicksForMilliseconds(3000));
  EXPECT_EQ(station.pttLeadTicks, TicksForMilliseconds(30));
  EXPECT_EQ(station.pttTailTicks, TicksForMilliseconds(100));
  EXPECT_EQ(station.dotTicks, 14);
  EXPECT_EQ(station.letterGapTicks, 42);
  EXPECT_EQ(station.keyLineBits, 1);
  EXPECT_EQ(station.sidetoneHertz, 500);
  // Two ports: COM3 is missing and acts as no port, COM2 is there.
  EXPECT_FALSE(station.rxPort.Present());
  EXPECT_EQ(station.txPort, ComPort(2));
  Start({"sim", "sim", "sim"});
  EXPECT_EQ(station.rxPort, ComPort(3)) << "a fresh record chooses COM3 once the machine has it";
}

TEST(TicksForMilliseconds, AtLeastTheTimeAskedInWholeTicks) {
  struct Case {
    double ms;
    int32_t ticks;
  } cases[] = {{0, 0}, {1, 1}, {3.66, 1}, {3.67, 2}, {30, 9}, {100, 28}, {1000, 274}, {3000, 820}};
  for (const Case& c : cases) EXPECT_EQ(TicksForMilliseconds(c.ms), c.ticks) << c.ms;
}

}  // namespace
