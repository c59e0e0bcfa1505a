// The tick: a thread that calls the installed handler 1193182 / 4369 times
// a second on absolute deadlines, under the lock that keeps it apart from
// the foreground.
//
// Deadline k lies k * 4369 / 1193182 s after InstallTick, computed afresh
// from k each time, so rounding never accumulates and the rate never
// drifts. A late tick runs at once and the schedule is kept; after a stall
// of more than MaxCatchUp ticks (a suspended machine, a stopped process)
// the missed ticks are dropped instead of being run in a burst.
//
// With a planner installed the thread sleeps across the ticks that would
// only count: after each tick it asks how many of the next ones the
// handler would run without changing anything but counters, and waits
// (on a futex, to the absolute deadline of the first tick with work) until
// then. The ticks slept across are counted on waking, all at once, by the
// planner, before anything else runs: by the tick thread when it wakes,
// by the foreground as soon as it takes the lock. Whoever changes what the
// tick must do wakes it to plan again: the foreground when it lets go of
// the lock, another thread through WakeTick. A stall is measured from the
// planned wake, so a planned sleep is never taken for one.
//
// In verify mode every tick runs at its deadline, as without a planner,
// but the planner is still asked where it would be, and each run of ticks
// it says only count is handed to the verifier: the state before it, each
// tick of it, and the planner's counting of it against what running it did
// to the counters. The foreground taking the lock ends a run (what it
// changes may give the tick work), and so does a wake from another thread.
#include <fcntl.h>
#include <linux/futex.h>
#include <pthread.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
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
// The longest planned sleep, in ticks (about an hour): the counts stay
// well inside their types, and a clock that jumps is caught up with.
constexpr uint64_t MaxPlannedTicks = 1u << 20;

// The planner, its verifier, and how they are used.
static const TickPlanner* tickPlanner = nullptr;
static const TickVerifier* tickVerifier = nullptr;
static int tickModeChoice = -1;  // a TickMode; -1: from TONEKEY_TICK on first use

// Verify mode's run of ticks the planner said only count, under
// stationMutex: the ticks planned, those run so far, and the wake word
// when it began.
static bool verifyRunActive = false;
static uint64_t verifyRunPlanned = 0, verifyRunDone = 0;
static uint32_t verifyRunWakeWord = 0;

// The sparse schedule, under stationMutex while the thread runs: the next
// deadline not yet accounted for, and the one the thread sleeps to.
static int64_t nextDeadline = 1;
static int64_t plannedWake = 1;
static bool sparseRunning = false;
// How far (ns, less than a tick) the schedule was brought forward for work
// that came in while the tick slept; given back once it sleeps again.
static int64_t scheduleAdvance = 0;
// The thread last went to sleep past the next deadline: that tick was to
// only count.
static bool sleptPastNext = false;
// Set by WakeTickForWork and the foreground's replanning: the tick runs as
// soon as it has work rather than at its next deadline.
static std::atomic<bool> workWaiting{false};
// The futex word the thread sleeps on: bumped by every wake.
static std::atomic<uint32_t> tickWakeWord{0};

static int64_t MonotonicNanoseconds() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

static const int64_t programStart = MonotonicNanoseconds();

int64_t TickScheduleOrigin() { return scheduleOrigin.load(); }

int64_t MicrosecondsSinceStart() { return (MonotonicNanoseconds() - programStart) / 1000; }

// Instant of deadline k, in monotonic nanoseconds.
static int64_t Deadline(int64_t origin, int64_t k) {
  return origin + static_cast<int64_t>(static_cast<__int128>(k) * TimerDivisor * 1000000000 / TimerClock);
}

// The last deadline at or before the instant.
static int64_t LastDeadlineAt(int64_t origin, int64_t instant) {
  if (instant < origin) return 0;
  return static_cast<int64_t>(static_cast<__int128>(instant - origin) * TimerClock / (TimerDivisor * int64_t{1000000000}));
}

static TickMode ModeChosen() {
  if (tickModeChoice < 0) {
    const char* choice = std::getenv("TONEKEY_TICK");
    TickMode mode = TickMode::Planned;
    if (choice && std::strcmp(choice, "every") == 0) mode = TickMode::Every;
    if (choice && std::strcmp(choice, "verify") == 0) mode = TickMode::Verify;
    tickModeChoice = static_cast<int>(mode);
  }
  return static_cast<TickMode>(tickModeChoice);
}

static bool Sparse() { return tickPlanner && ModeChosen() == TickMode::Planned; }

static bool Verifying() { return tickPlanner && tickVerifier && ModeChosen() == TickMode::Verify; }

// Ticks from the next on that only count, at most limit.
static uint64_t PlannedCount(uint64_t limit) {
  if (limit == 0) return 0;
  uint64_t n = tickPlanner->ticksOnlyCounting(limit);
  return n < limit ? n : limit;
}

static void CountPlanned(uint64_t n) {
  if (n == 0) return;
  tickPlanner->countTicks(n);
  tickCount.fetch_add(n, std::memory_order_relaxed);
}

// Verify mode: the counters after the ticks of the run so far, against the
// planner's counting of them from where they were before the run.
static void EndVerifiedRun() {
  if (!verifyRunActive) return;
  verifyRunActive = false;
  uint64_t n = verifyRunDone;
  if (n == 0) return;
  tickVerifier->beforeCounting();
  tickCount.fetch_sub(n, std::memory_order_relaxed);
  tickPlanner->countTicks(n);
  tickCount.fetch_add(n, std::memory_order_relaxed);
  tickVerifier->afterCounting(n);
}

// Verify mode, under the lock: one tick run, and checked when the planner
// said it would only count. A run is planned as far as the planner sees
// (limit ticks at most).
static void RunCheckedTick(uint64_t limit) {
  if (verifyRunActive && tickWakeWord.load(std::memory_order_acquire) != verifyRunWakeWord) EndVerifiedRun();
  if (!verifyRunActive) {
    uint32_t word = tickWakeWord.load(std::memory_order_acquire);
    tickVerifier->beforePlanning();
    uint64_t n = PlannedCount(limit);
    if (n > 0) {
      tickVerifier->snapshot();
      verifyRunActive = true;
      verifyRunPlanned = n;
      verifyRunDone = 0;
      verifyRunWakeWord = word;
    }
  }
  tickCount.fetch_add(1, std::memory_order_relaxed);
  tickHandler();
  if (!verifyRunActive) return;
  if (!tickVerifier->checkTick(tickCount.load(std::memory_order_relaxed))) {
    verifyRunActive = false;  // another thread's work came in meanwhile
    return;
  }
  if (++verifyRunDone == verifyRunPlanned) EndVerifiedRun();
}

static void RunVerifiedTick(uint64_t limit) {
  // Busy all through: the check reads the port registers, as the tick's
  // own writes do, which an ending signal's handler must wait for.
  tickBusy.store(true);
  RunCheckedTick(limit);
  tickBusy.store(false);
}

static void WakeTickThread() {
  tickWakeWord.fetch_add(1, std::memory_order_release);
  syscall(SYS_futex, &tickWakeWord, FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
}

// The ticks the last plan let count, before the one due last, are counted
// as planned. Work another thread brought since (a datagram, a request for
// PTT) came after them: asked afresh, the planner would see that work and
// run them one by one, late, until the schedule gave up on them and dropped
// them, and the tick count would fall behind the clock.
static void CountPlannedBefore(int64_t last) {
  int64_t end = plannedWake < last ? plannedWake : last;
  if (end <= nextDeadline) return;
  CountPlanned(static_cast<uint64_t>(end - nextDeadline));
  nextDeadline = end;
}

// Foreground, lock just taken: the ticks slept across whose deadlines have
// passed are counted, so that it sees every counter as it would be. Those
// the planner no longer lets count are left to the thread, which runs them
// late, as it runs a tick whose deadline passed while the lock was held.
static void CountPassedTicks() {
  if (!sparseRunning || emergencyStop.load() || tickHeld.load()) return;
  int64_t last = LastDeadlineAt(scheduleOrigin.load(), MonotonicNanoseconds());
  if (last < nextDeadline) return;
  CountPlannedBefore(last);
  // Asked afresh: another thread may have given the tick work since.
  uint64_t n = PlannedCount(static_cast<uint64_t>(last - nextDeadline + 1));
  CountPlanned(n);
  nextDeadline += static_cast<int64_t>(n);
}

// Foreground, about to let go of the lock: what it changed may bring work
// before the thread's planned wake.
static void ReplanBeforeRelease() {
  if (!sparseRunning) return;
  int64_t wake = nextDeadline + static_cast<int64_t>(PlannedCount(MaxPlannedTicks));
  if (wake >= plannedWake) return;
  plannedWake = wake;
  workWaiting.store(true);
  WakeTickThread();
}

static std::atomic<bool> foregroundHolds{false};

void LockStation() {
  stationMutex.lock();
  foregroundHolds.store(true);
  CountPassedTicks();
  if (verifyRunActive) EndVerifiedRun();
}
void UnlockStation() {
  ReplanBeforeRelease();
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

}  // namespace platform

void RunBesideTick(const std::function<void()>& work) { platform::WithoutStationLock(work); }

namespace platform {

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

static void SleepUntil(int64_t due) {
  timespec at{static_cast<time_t>(due / 1000000000), static_cast<long>(due % 1000000000)};
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) == EINTR) {
  }
}

static void RunVerifiedTickLocked() {
  std::lock_guard<std::mutex> hold(stationMutex);
  if (emergencyStop.load() || tickHeld.load()) {
    verifyRunActive = false;  // the ticks of a hold are not run
    return;
  }
  RunVerifiedTick(MaxPlannedTicks);
}

// Every tick run at its deadline; in verify mode checked as it runs.
static void EveryTickLoop(bool verify) {
  int64_t origin = MonotonicNanoseconds();
  scheduleOrigin.store(origin);
  int64_t k = 1;
  while (tickRunning.load(std::memory_order_acquire)) {
    SleepUntil(Deadline(origin, k));
    if (!tickRunning.load(std::memory_order_acquire)) break;
    if (verify)
      RunVerifiedTickLocked();
    else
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

// Under the lock: the ticks due by now, counted where the planner allows
// and run where it does not; then the next wake planned.
static void SparseStep() {
  int64_t origin = scheduleOrigin.load();
  int64_t now = MonotonicNanoseconds();
  if (emergencyStop.load() || tickHeld.load()) {
    // Held: the due ticks are dropped, as the handler is not run.
    int64_t last = LastDeadlineAt(origin, now);
    if (last >= nextDeadline) nextDeadline = last + 1;
    plannedWake = nextDeadline;
    return;
  }
  // Woken far later than planned: a stall. The ticks planned before the
  // wake are counted, the one due then runs, and the schedule restarts.
  if (plannedWake >= nextDeadline && now - Deadline(origin, plannedWake) > Deadline(0, MaxCatchUp)) {
    CountPlanned(static_cast<uint64_t>(plannedWake - nextDeadline));
    nextDeadline = plannedWake;
    origin = now - Deadline(0, nextDeadline);
    scheduleOrigin.store(origin);
  }
  int64_t last = LastDeadlineAt(origin, now);
  bool ran = false;
  if (last >= nextDeadline) CountPlannedBefore(last);
  while (nextDeadline <= last) {
    uint64_t n = PlannedCount(static_cast<uint64_t>(last - nextDeadline + 1));
    if (n > 0) {
      CountPlanned(n);
      nextDeadline += static_cast<int64_t>(n);
      continue;
    }
    tickBusy.store(true);
    tickCount.fetch_add(1, std::memory_order_relaxed);
    tickHandler();
    tickBusy.store(false);
    ran = true;
    nextDeadline++;
    // Far behind the ticks that must run: restart from now.
    now = MonotonicNanoseconds();
    if (now - Deadline(origin, nextDeadline) > Deadline(0, MaxCatchUp)) {
      origin = now - Deadline(0, nextDeadline);
      scheduleOrigin.store(origin);
      last = nextDeadline - 1;
    }
    if (emergencyStop.load()) return;
  }
  plannedWake = nextDeadline + static_cast<int64_t>(PlannedCount(MaxPlannedTicks));
  const bool slept = sleptPastNext, forWork = workWaiting.exchange(false);
  sleptPastNext = plannedWake > nextDeadline;
  if (plannedWake == nextDeadline && slept && forWork && !ran) {
    // Woken for work that came in while the tick slept past its next
    // deadline (a datagram to key, a key typed): the schedule is brought
    // forward so that its next tick is now rather than up to a tick later.
    // Only the tick slept in is any shorter, and it only counted: nothing
    // the tick times (an element, a gap, PTT's lead) runs across it.
    int64_t ahead = Deadline(origin, nextDeadline) - MonotonicNanoseconds();
    if (ahead > 0) {
      scheduleAdvance += ahead;
      scheduleOrigin.store(origin - ahead);
    }
  } else if (scheduleAdvance > 0 && plannedWake > nextDeadline) {
    // Asleep again: the advance is given back, across ticks that only
    // count, so that the count keeps to the clock it started on.
    scheduleOrigin.store(origin + scheduleAdvance);
    scheduleAdvance = 0;
  }
}

// Sleeps to the planned wake, or until WakeTick.
static void SparseLoop() {
  int64_t origin = MonotonicNanoseconds();
  scheduleOrigin.store(origin);
  {
    std::lock_guard<std::mutex> hold(stationMutex);
    nextDeadline = 1;
    plannedWake = 1;
    scheduleAdvance = 0;
    sleptPastNext = false;
    sparseRunning = true;
  }
  while (tickRunning.load(std::memory_order_acquire)) {
    uint32_t word;
    int64_t due;
    {
      std::lock_guard<std::mutex> hold(stationMutex);
      if (!tickRunning.load(std::memory_order_acquire)) break;
      // Read before planning: a wake that comes after it is not lost.
      word = tickWakeWord.load(std::memory_order_acquire);
      SparseStep();
      due = Deadline(scheduleOrigin.load(), plannedWake);
      PassOnScreenChanges(due);
    }
    timespec at{static_cast<time_t>(due / 1000000000), static_cast<long>(due % 1000000000)};
    syscall(SYS_futex, &tickWakeWord, FUTEX_WAIT_BITSET_PRIVATE, word, &at, nullptr, FUTEX_BITSET_MATCH_ANY);
  }
  std::lock_guard<std::mutex> hold(stationMutex);
  sparseRunning = false;
}

// The signals the program handles never land on this thread
// (ThreadWithoutSignals): their handlers drop the port lines, which they
// must not do in the middle of one of the tick's own port writes.
static void TickLoop(bool sparse, bool verify) {
  onTickThread = true;
  AskForRealTime();
  if (sparse)
    SparseLoop();
  else
    EveryTickLoop(verify);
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
  verifyRunActive = false;
  bool sparse = Sparse(), verify = Verifying();
  tickThread = ThreadWithoutSignals([sparse, verify] { TickLoop(sparse, verify); });
}

void InstallTickPlanner(const TickPlanner* planner) { tickPlanner = planner; }

void InstallTickVerifier(const TickVerifier* verifier) { tickVerifier = verifier; }

void UseTickMode(TickMode mode) { tickModeChoice = static_cast<int>(mode); }

TickMode TickModeInUse() { return ModeChosen(); }

void UseEveryTick(bool every) { UseTickMode(every ? TickMode::Every : TickMode::Planned); }

bool TicksPlanned() { return Sparse(); }

void WakeTick() { WakeTickThread(); }

void WakeTickForWork() {
  workWaiting.store(true);
  WakeTickThread();
}

void RemoveTick() {
  if (tickRunning.exchange(false) && tickThread.joinable()) {
    WakeTickThread();
    UnlockStation();
    tickThread.join();
    LockStation();
  }
  tickHandler = nullptr;
  tickPlanner = nullptr;
  tickVerifier = nullptr;
  verifyRunActive = false;
}

uint64_t TickNumber() { return tickCount.load(std::memory_order_relaxed); }

void platform::ResetTickCount() {
  if (!tickRunning.load()) tickCount.store(0);
}

void RunTicks(int count) {
  uint64_t left = count > 0 ? static_cast<uint64_t>(count) : 0;
  while (left > 0) {
    if (emergencyStop.load() || !tickHandler) return;
    if (Verifying()) {
      // Headless: each call plans afresh, as the sparse schedule would,
      // and checks the run it plans.
      RunVerifiedTick(left);
      left--;
      while (verifyRunActive && left > 0 && !emergencyStop.load()) {
        RunVerifiedTick(left);
        left--;
      }
      continue;
    }
    if (Sparse()) {
      uint64_t n = PlannedCount(left);
      CountPlanned(n);
      left -= n;
      if (left == 0) return;
    }
    // Headless: this is the only thread that counts.
    tickCount.store(tickCount.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    tickHandler();
    left--;
  }
}
