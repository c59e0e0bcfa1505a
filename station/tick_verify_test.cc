// The planner's check in verify mode: a tick the planner takes for only
// counting that changes anything else ends the program naming the tick and
// what changed; counting that disagrees with running does too; work that
// is the planner's to see, or another thread's, is no fault.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "core/ports.h"
#include "core/start_values.h"
#include "core/station_fields.h"
#include "receiver/receiver.h"
#include "tui/receive_windows.h"
#include "core/station_state.h"
#include "netkey/netkey.h"
#include "platform/platform.h"
#include "station/tick.h"
#include "tests/headless_fixture.h"
#include "tests/net_client.h"
#include "transmitter/keyer.h"
#include "tui/popup.h"

namespace {

// What a test plants in the tick, and the tick it plants it on.
std::function<void()> planted;
uint64_t plantedTick = 0;

void PlantedTick() {
  TimerInterrupt();
  if (TickNumber() == plantedTick && planted) planted();
}

class TickCheck : public HeadlessStation {
 protected:
  void SetUp() override {
    HeadlessStation::SetUp();
    Start({"sim", "sim", "sim"});
    SetStartValues();
    InitPopups();
    station.operatingMode = ModeIdle;
    planted = nullptr;
    plantedTick = 0;
  }
  void TearDown() override {
    planted = nullptr;
    HeadlessStation::TearDown();
  }
  // The station's tick with a change planted on tick `tick`.
  static void Plant(uint64_t tick, std::function<void()> change) {
    plantedTick = tick;
    planted = std::move(change);
    InstallTick(PlantedTick);
  }
};

struct PlantedCase {
  const char* name;
  void (*change)();
  const char* message;  // a regular expression of what the check says
};

const PlantedCase plantedCases[] = {
    {"a text of the record", [] { station.txQueue.Assign("E"); }, "tick 40 was planned as only counting, yet it changed station\\.txQueue"},
    {"an element of an array", [] { station.macroSlots[3].Assign("X"); }, "yet it changed station\\.macroSlots\\[3\\] \\(its byte"},
    {"the receiver's state", [] { stationReceiver.rxElements[3] = 1; }, "yet it changed the receiver's rxElements"},
    {"a receive window's cursor", [] { receiveWindows.textCursorX = 5; }, "yet it changed the receive windows' textCursorX"},
    {"a flag", [] { station.keyDownLimitHit = true; }, "yet it changed station\\.keyDownLimitHit"},
    {"the keyer's own state", [] { StartTune(1); }, "tick 40 .* changed the keyer's tuneTicksLeft"},
    {"a cell of the console", [] { PutCell(9, 4, Cell{'X', 0x1F}); },
     "yet it changed the console at column 10, row 5 \\(character 0x20 attribute 0x07 became 0x58 attribute 0x1F\\)"},
    {"the cursor", [] { console.cursorColumn = 7; }, "yet it changed the console's cursor"},
    {"a control register", [] { ComPort(2).WriteControlLines(1); },
     "yet it changed COM2's control register \\(0x00 became 0x01\\)"},
};

TEST_F(TickCheck, AChangeOnATickPlannedAsOnlyCountingEndsTheProgramNamingIt) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (const PlantedCase& c : plantedCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EXIT(
        {
          Plant(40, c.change);
          RunTicks(100);
          std::exit(0);
        },
        testing::ExitedWithCode(1), c.message);
  }
}

TEST_F(TickCheck, TheSameChangesOnTicksWithWorkAreTheTicksOwn) {
  // In transmit mode with text queued every tick has work.
  station.operatingMode = ModeTransmit;
  station.txQueue.Assign("EEEEEEEE");
  for (const PlantedCase& c : plantedCases) {
    SCOPED_TRACE(c.name);
    Plant(TickNumber() + 5, c.change);
    RunTicks(10);
    StopTransmit();
    station.txQueue.Assign("EEEEEEEE");
  }
  // And a station at rest runs on, every tick checked.
  StopTransmit();
  station.operatingMode = ModeIdle;
  InstallTick(TimerInterrupt);
  uint64_t before = TickNumber();
  RunTicks(20000);
  EXPECT_EQ(TickNumber() - before, 20000u);
}

// A planner that counts the receiver's tick counter one too far for a run
// of more than one tick.
void MiscountedTicks(uint64_t count) {
  stationTickPlanner.countTicks(count);
  if (count > 1) stationReceiver.rxTickCounter++;
}
const TickPlanner miscounting = {stationTickPlanner.ticksOnlyCounting, MiscountedTicks};

TEST_F(TickCheck, CountingThatDisagreesWithRunningEndsTheProgram) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  station.operatingMode = ModeReceive;
  stationReceiver.samplePeriod = 1000;
  EXPECT_EXIT(
      {
        InstallTickPlanner(&miscounting);
        RunTicks(100);
        std::exit(0);
      },
      testing::ExitedWithCode(1),
      "tick check: counting [0-9]+ ticks to tick [0-9]+ gave the receiver's rxTickCounter [0-9]+ where running them "
      "gave [0-9]+");
  // The station's own counting agrees, across samples.
  stationReceiver.samplePeriod = 7;
  uint64_t before = TickNumber();
  RunTicks(1000);
  EXPECT_EQ(TickNumber() - before, 1000u);
}

// Text from the network comes in on its own thread while the tick runs a
// stretch the planner had found idle: the tick takes it, and that is the
// network's work, not a fault of the plan.
TEST_F(TickCheck, NetworkTextArrivingInARunIsNoFault) {
  station.operatingMode = ModeTransmit;
  std::string error;
  ASSERT_TRUE(OpenNetKeying("127.0.0.1", 0, error)) << error;
  StartNetKeying();
  NetClient client(NetKeyingPort());
  std::atomic<bool> sent{false};
  std::thread sender([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    client.Send("E");
    sent = true;
  });
  // Runs of 5000 ticks, each one run the planner plans; the text lands in
  // one of them.
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (NetKeyingCounters().taken == 0 || !sent || PeekNetItem()) {
    RunTicks(5000);
    if (std::chrono::steady_clock::now() > until) break;
  }
  sender.join();
  for (int i = 0; i < 2000 && !station.txQueue.Empty(); i++) RunTicks(1);
  StopNetKeying();
  EXPECT_EQ(NetKeyingCounters().taken, 1u);
  EXPECT_EQ(station.txEchoCount, 1);
}

// Every field of the record is named: between two fields in the table
// lies no more than the padding the second one's alignment asks for, so
// that a message names whatever field changed.
TEST(StationFields, EveryFieldOfTheRecordIsNamed) {
  size_t end = 0;
  for (const StationField& field : StationFields()) {
    SCOPED_TRACE(field.name);
    ASSERT_GE(field.offset, end);
    EXPECT_LT(field.offset - end, field.alignment) << "a field before it is not named";
    end = field.offset + field.size;
  }
  EXPECT_LT(sizeof(StationState) - end, alignof(StationState)) << "a field at the end is not named";
  EXPECT_EQ(StationFieldAt(offsetof(StationState, txQueue)), "txQueue");
  EXPECT_EQ(StationFieldAt(offsetof(StationState, buffers) + 2 * sizeof(station.buffers[0]) + 3), "buffers[2]");
  EXPECT_EQ(StationFieldAt(sizeof(StationState)), "");
}

}  // namespace
