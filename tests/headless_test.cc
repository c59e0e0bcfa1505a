// A first check that the headless machine starts and the station draws.
#include <gtest/gtest.h>

#include "platform/platform.h"
#include "station/startup.h"
#include "station/station_state.h"

TEST(Headless, StartUpDrawsTheInputBox) {
  ClearStationState();
  StartHeadless({});
  StartUp();
  EXPECT_EQ(GetCell(0, 0).ch, 0xDA);
  EXPECT_EQ(GetCell(0, 0).attr, 13);
  StopHeadless();
}
