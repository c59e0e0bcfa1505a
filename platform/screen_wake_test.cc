// The sleeping tick's changes to the screen, drawn together: a change on
// every tenth tick (a sample echoed, as while text comes in) wakes the
// foreground about ten times a second, not on every change, and the last
// change before the tick sleeps for long is not left waiting.
#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "platform/internal.h"
#include "platform/platform.h"

namespace {

int64_t Now() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

std::atomic<bool> writing{false};
std::atomic<int64_t> lastChange{0};
uint8_t glyph = 'a';
int changes = 0;

// Work on every tenth tick while writing (27 changes, a second's); none
// afterwards, so the tick sleeps for long right after the last change.
uint64_t TicksOnlyCounting(uint64_t limit) {
  if (!writing.load()) return limit;
  uint64_t n = (10 - (TickNumber() + 1) % 10) % 10;
  return n < limit ? n : limit;
}
void CountTicks(uint64_t) {}
const TickPlanner planner = {TicksOnlyCounting, CountTicks};

void WriteOnWork() {
  if (!writing.load() || (TickNumber() % 10) != 0) return;
  glyph = glyph == 'z' ? 'a' : static_cast<uint8_t>(glyph + 1);
  PutCell(0, 0, Cell{glyph, 0x07});
  lastChange.store(Now());
  if (++changes == 27) writing.store(false);
}

TEST(ScreenWake, TheSleepingTicksChangesWakeTheForegroundTogether) {
  StartHeadless({{"sim", "sim"}});
  const int wake = platform::WakeReadFd();
  ASSERT_GE(wake, 0);
  platform::DrainWake();
  platform::TakeScreenChanged();  // what the tests before left undrawn
  platform::headless = false;  // the real tick thread
  UseEveryTick(false);
  InstallTickPlanner(&planner);
  writing.store(true);
  InstallTick(WriteOnWork);
  // The foreground's part: each wake taken, and the change with it.
  std::vector<int64_t> wakes;
  const int64_t start = Now(), end = start + 1400000000;
  while (Now() < end) {
    pollfd p{wake, POLLIN, 0};
    if (poll(&p, 1, 10) <= 0) continue;
    platform::DrainWake();
    wakes.push_back(Now());
    platform::LockStation();
    platform::TakeScreenChanged();
    platform::UnlockStation();
  }
  platform::LockStation();
  RemoveTick();
  platform::UnlockStation();
  platform::headless = true;
  StopHeadless();
  // 27 changes a second, the foreground woken for about half of them
  // (bounds loose enough for a loaded machine).
  ASSERT_EQ(changes, 27);
  ASSERT_FALSE(wakes.empty());
  EXPECT_GE(wakes.size(), 5u);
  EXPECT_LE(wakes.size(), 18u);
  // None waits long: no gap between wakes while the changes come, and the
  // last change woke it too.
  for (size_t i = 1; i < wakes.size(); i++)
    EXPECT_LT(wakes[i] - wakes[i - 1], 250000000) << "wake " << i;
  EXPECT_GE(wakes.back(), lastChange.load());
  EXPECT_LT(wakes.back() - lastChange.load(), 200000000);
}

}  // namespace
