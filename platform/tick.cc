// The tick: a thread that calls the installed handler 1193182 / 4369 times
// a second on absolute deadlines, under the lock that keeps it apart from
// the foreground.
//
// Deadline k lies k * 4369 / 1193182 s after InstallTick, computed afresh
// from k each time, so rounding never accumulates and the rate never
// drifts. A late tick runs at once and the schedule is kept; after a stall
// of more than MaxCatchUp ticks (a suspended machine, a stopped process)
// the missed ticks are dropped instead of being run in a burst.
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <sys/prctl.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <mutex>
#include <thread>

#include "platform/internal.h"

namespace platform {

std::atomic<bool> emergencyStop{false};
std::atomic<bool> tickHeld{false};

static std::mutex stationMutex;
static std::thread tickThread;
static std::atomic<bool> tickRunning{false};
static std::atomic<bool> tickBusy{false};
static std::atomic<uint64_t> tickCount{0};
static std::atomic<int64_t> scheduleOrigin{0};
static void (*tickHandler)() = nullptr;
static int wakePipe[2] = {-1, -1};
static thread_local bool onTickThread = false;

constexpr int64_t MaxCatchUp = 64;

static int64_t MonotonicNanoseconds() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

static const int64_t programStart = MonotonicNanoseconds();

int64_t TickScheduleOrigin() { return scheduleOrigin.load(); }

int64_t MicrosecondsSinceStart() { return (MonotonicNanoseconds() - programStart) / 1000; }

static std::atomic<bool> foregroundHolds{false};

void LockStation() {
  stationMutex.lock();
  foregroundHolds.store(true);
}
void UnlockStation() {
  foregroundHolds.store(false);
  stationMutex.unlock();
}
bool ForegroundHoldsStation() { return foregroundHolds.load(); }

void WithoutStationLock(const std::function<void()>& wait) {
  if (!ForegroundHoldsStation()) return wait();
  UnlockStation();
  wait();
  LockStation();
}

static void EnsureWakePipe() {
  if (wakePipe[0] >= 0) return;
  if (pipe2(wakePipe, O_CLOEXEC | O_NONBLOCK) != 0) wakePipe[0] = wakePipe[1] = -1;
}

int WakeReadFd() {
  EnsureWakePipe();
  return wakePipe[0];
}

void WakeForeground() {
  if (wakePipe[1] < 0) return;
  char one = 1;
  ssize_t ignored = write(wakePipe[1], &one, 1);
  (void)ignored;
}

void DrainWake() {
  if (wakePipe[0] < 0) return;
  char sink[64];
  while (read(wakePipe[0], sink, sizeof sink) > 0) {
  }
}

// Instant of deadline k, in monotonic nanoseconds.
static int64_t Deadline(int64_t origin, int64_t k) {
  return origin + static_cast<int64_t>(static_cast<__int128>(k) * TimerDivisor * 1000000000 / TimerClock);
}

static void AskForRealTime() {
  sched_param param{};
  param.sched_priority = sched_get_priority_min(SCHED_FIFO) + 10;
  pthread_setschedparam(pthread_self(), SCHED_FIFO, &param);  // refused without privilege: run normally
  prctl(PR_SET_TIMERSLACK, 1UL, 0, 0, 0);
}

static void RunOneTick() {
  std::lock_guard<std::mutex> hold(stationMutex);
  if (emergencyStop.load() || tickHeld.load()) return;
  tickBusy.store(true);
  tickCount.fetch_add(1, std::memory_order_relaxed);
  tickHandler();
  tickBusy.store(false);
}

// The signals the program handles never land on this thread
// (ThreadWithoutSignals): their handlers drop the port lines, which they
// must not do in the middle of one of the tick's own port writes.
static void TickLoop() {
  onTickThread = true;
  AskForRealTime();
  int64_t origin = MonotonicNanoseconds();
  scheduleOrigin.store(origin);
  int64_t k = 1;
  while (tickRunning.load(std::memory_order_acquire)) {
    int64_t due = Deadline(origin, k);
    timespec at{static_cast<time_t>(due / 1000000000), static_cast<long>(due % 1000000000)};
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) == EINTR) {
    }
    if (!tickRunning.load(std::memory_order_acquire)) break;
    RunOneTick();
    k++;
    // Far behind: restart the schedule from now instead of running a burst.
    int64_t now = MonotonicNanoseconds();
    if (now - Deadline(origin, k) > Deadline(0, MaxCatchUp)) {
      origin = now - Deadline(0, k);
      scheduleOrigin.store(origin);
    }
  }
}

bool OnTickThread() { return onTickThread; }

void WaitForTickToLeave() {
  if (onTickThread) return;
  for (int i = 0; i < 200 && tickBusy.load(); i++) {
    timespec pause{0, 100000};
    nanosleep(&pause, nullptr);
  }
}

}  // namespace platform

using namespace platform;

// The foreground holds the lock; the tick thread must be able to take it
// while the foreground waits, and must be joined without it.
void InstallTick(void (*handler)()) {
  if (tickRunning.load() || headless) {
    tickHandler = handler;
    return;
  }
  tickHandler = handler;
  tickCount.store(0);
  tickRunning.store(true);
  tickThread = ThreadWithoutSignals(TickLoop);
}

void RemoveTick() {
  if (tickRunning.exchange(false) && tickThread.joinable()) {
    UnlockStation();
    tickThread.join();
    LockStation();
  }
  tickHandler = nullptr;
}

uint64_t TickNumber() { return tickCount.load(std::memory_order_relaxed); }

void RunTicks(int count) {
  for (int i = 0; i < count; i++) {
    if (emergencyStop.load() || !tickHandler) return;
    tickCount.fetch_add(1, std::memory_order_relaxed);
    tickHandler();
  }
}
