// The tick's chain counter and its dispatch by operating mode.
#include "station/tick.h"

#include <gtest/gtest.h>

#include "core/start_values.h"
#include "receiver/receiver.h"
#include "tests/headless_fixture.h"

class Tick : public HeadlessStation {
 protected:
  void SetUp() override {
    HeadlessStation::SetUp();
    previousTimerCalls = 0;
    station.savedTimerVector = PreviousTimerHandler;
    station.chainInterval = StartChainInterval;
    stationReceiver.samplePeriod = StartSamplePeriod;
  }
};

TEST_F(Tick, PreviousHandlerRunsOnEveryFifteenthTickInEveryMode) {
  for (int mode : {ModeIdle, ModeReceive, ModeTransmit, Mode{7}}) {
    previousTimerCalls = 0;
    station.chainCounter = 0;
    station.operatingMode = static_cast<uint8_t>(mode);
    for (int i = 1; i <= 14; i++) TimerInterrupt();
    EXPECT_EQ(previousTimerCalls, 0u);
    TimerInterrupt();
    EXPECT_EQ(previousTimerCalls, 1u);
    for (int i = 1; i <= 30; i++) TimerInterrupt();
    EXPECT_EQ(previousTimerCalls, 3u) << int(mode);
  }
}

TEST_F(Tick, NoChainBeforeTheIntervalIsSet) {
  station.chainInterval = 0;
  for (int i = 0; i < 100; i++) TimerInterrupt();
  EXPECT_EQ(previousTimerCalls, 0u);
}

TEST_F(Tick, IdleTickOnlyCounts) {
  station.operatingMode = ModeIdle;
  stationReceiver.rxTickCounter = 3;
  station.txQueue.Assign("E");
  auto screen = Snapshot();
  for (int i = 0; i < 50; i++) TimerInterrupt();
  EXPECT_EQ(stationReceiver.rxTickCounter, 3);
  EXPECT_TRUE(station.txQueue.Equals("E"));
  EXPECT_EQ(station.chainCounter, 5);
  EXPECT_EQ(Snapshot(), screen);
}

TEST_F(Tick, ReceiveTickCountsTowardsTheNextSample) {
  station.operatingMode = ModeReceive;
  stationReceiver.autoSynchro = false;
  stationReceiver.samplePeriod = 1000;
  for (int i = 0; i < 9; i++) TimerInterrupt();
  EXPECT_EQ(stationReceiver.rxTickCounter, 9);
}
