// Work that wakes a sleeping tick runs at once, not at the next deadline:
// the schedule is brought forward by less than a tick, and given back when
// the tick sleeps again, so that the tick count keeps to the clock it
// started on however often that happens.
#include <time.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/internal.h"
#include "platform/platform.h"

namespace {

int64_t Now() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// Ticks since origin that are due at the instant.
int64_t TicksDue(int64_t origin, int64_t instant) {
  return static_cast<int64_t>(static_cast<__int128>(instant - origin) * TimerClock / (TimerDivisor * int64_t{1000000000}));
}

int64_t DeadlineOf(int64_t origin, int64_t tick) {
  return origin + static_cast<int64_t>(static_cast<__int128>(tick) * TimerDivisor * 1000000000 / TimerClock);
}

// One tick of work when asked; every other tick only counts.
std::atomic<bool> asked{false};
std::atomic<int64_t> ranAt{0};
uint64_t TicksOnlyCounting(uint64_t limit) { return asked.load() ? 0 : limit; }
void CountTicks(uint64_t) {}
const TickPlanner planner = {TicksOnlyCounting, CountTicks};
void WorkWhenAsked() {
  if (!asked.load()) return;
  ranAt.store(Now());
  asked.store(false);
}

TEST(TickAdvance, WorkRunsWhenItComesAndTheCountKeepsToTheClock) {
  StartHeadless({{"sim", "sim"}});
  platform::headless = false;  // the real tick thread
  UseEveryTick(false);
  InstallTickPlanner(&planner);
  InstallTick(WorkWhenAsked);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  const int64_t origin = platform::TickScheduleOrigin();
  // Work comes after a sleep, and more work right after the tick that did
  // it: does the second wait for the next deadline?
  auto ask = [] {
    asked.store(true);
    WakeTickForWork();
    for (int poll = 0; poll < 20000 && asked.load(); poll++) std::this_thread::sleep_for(std::chrono::microseconds(10));
    return !asked.load();
  };
  int early = 0, done = 0;
  for (int i = 0; i < 40; i++) {
    std::this_thread::sleep_for(std::chrono::microseconds(9000 + 1733 * (i % 7)));
    if (!ask()) continue;
    // The deadline after the tick that ran the first, on the schedule the
    // tick started with.
    const int64_t next = DeadlineOf(origin, TicksDue(origin, ranAt.load()) + 1);
    if (!ask()) continue;
    done++;
    if (ranAt.load() < next - 200000) early++;
  }
  // Asleep again: the schedule is back where it began.
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  platform::LockStation();
  const int64_t originAfter = platform::TickScheduleOrigin(), now = Now();
  const uint64_t count = TickNumber();
  RemoveTick();
  platform::UnlockStation();
  platform::headless = true;
  StopHeadless();
  ASSERT_EQ(done, 40) << "work left waiting";
  // Most of the second work ran more than 0.2 ms before the deadline; a
  // tick that waited for it would never run that early (bounds loose
  // enough for a loaded machine).
  EXPECT_GE(early, 10);
  EXPECT_EQ(originAfter, origin) << "the schedule was not given back";
  const int64_t due = TicksDue(origin, now);
  EXPECT_GE(static_cast<int64_t>(count) + 1, due);
  EXPECT_LE(static_cast<int64_t>(count), due + 1);
}

}  // namespace
