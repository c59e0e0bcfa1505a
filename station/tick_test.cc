// The tick's dispatch by operating mode.
#include "station/tick.h"

#include <gtest/gtest.h>

#include "core/start_values.h"
#include "receiver/receiver.h"
#include "tests/headless_fixture.h"

// Calls the tick directly in a fixed operating mode, then compares the receiver's counter, and
// when idle also the queue and screen.
class Tick : public HeadlessStation {
 protected:
  void SetUp() override {
    HeadlessStation::SetUp();
    stationReceiver.samplePeriod = StartSamplePeriod;
  }
};

TEST_F(Tick, IdleTickOnlyCounts) {
  station.operatingMode = ModeIdle;
  // A nonzero start lets a reset show as well as an increment.
  stationReceiver.rxTickCounter = 3;
  station.txQueue.Assign("E");
  auto screen = Snapshot();
  for (int i = 0; i < 50; i++) TimerInterrupt();
  EXPECT_EQ(stationReceiver.rxTickCounter, 3);
  EXPECT_TRUE(station.txQueue.Equals("E"));
  EXPECT_EQ(Snapshot(), screen);
}

TEST_F(Tick, ReceiveTickCountsTowardsTheNextSample) {
  station.operatingMode = ModeReceive;
  stationReceiver.autoSynchro = false;
  // Nine ticks stay far below 1000, so the count is not cut short by a sample.
  stationReceiver.samplePeriod = 1000;
  for (int i = 0; i < 9; i++) TimerInterrupt();
  EXPECT_EQ(stationReceiver.rxTickCounter, 9);
}
