// How steady the tick is: runs the tick thread for a while with a handler
// that only notes the time of each tick, while a foreground waits the way
// the station's does (holding the station lock except while it sleeps, and
// woken now and then as the tick's screen output wakes it). Then, as the
// floor, a bare thread with the tick thread's scheduling that sleeps to the
// same deadlines with clock_nanosleep(TIMER_ABSTIME) and notes the time,
// with no lock and no foreground, for as long.
//
// Between the two, the tick thread once more with a planner that gives only
// every 10th tick work (as an idle receive line read on every sample at
// the start period): the thread sleeps across the other nine, and the
// lateness of the ticks it runs is set beside the every-tick run's, and
// beside a second floor, the bare loop sleeping to every 10th deadline (a
// longer sleep wakes later on many machines, whatever sleeps).
//
// Reports for both the mean period against 4369 / 1193182 s in ppm and the
// lateness of each tick against its deadline (deadline k = schedule origin
// + k * 4369 / 1193182 s): p50, p99, max. With --load every core also runs
// a busy loop, through both runs.
//
//   tick_timing [--seconds N] [--load]
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "bench/bench.h"
#include "platform/internal.h"
#include "platform/platform.h"

namespace {

std::vector<int64_t> stamps, stampTicks;
std::atomic<size_t> stampCount{0};
int tickPolicy = -1;

void NoteTick() {
  size_t i = stampCount.load(std::memory_order_relaxed);
  if (i == 0) {
    sched_param p;
    pthread_getschedparam(pthread_self(), &tickPolicy, &p);
  }
  uint64_t k = TickNumber();
  if (i < stamps.size()) {
    stamps[i] = bench::NowNanoseconds();
    stampTicks[i] = static_cast<int64_t>(k);
    stampCount.store(i + 1, std::memory_order_release);
  }
  // The station's tick changes the screen about once a sample (10 ticks).
  if (k % 10 == 0) platform::WakeForeground();
}

// The sparse run's planner: work on the ticks whose number is a multiple
// of 10; nothing to count.
uint64_t TicksBeforeTenth(uint64_t limit) {
  uint64_t toWork = (10 - (TickNumber() + 1) % 10) % 10;
  return toWork < limit ? toWork : limit;
}
void CountNothing(uint64_t) {}
const TickPlanner everyTenth = {TicksBeforeTenth, CountNothing};

struct Timing {
  size_t ticks = 0;
  double period = 0;  // seconds
  double ppm = 0;
  double p50 = 0, p99 = 0, max = 0;  // nanoseconds late
  bool restarted = false;
};

// Tick ticks[i] ran at at[i]. A schedule restart (after a stall) moves the
// origin; lateness is then measured against the last origin from the tick
// on which it moved.
Timing Measure(const std::vector<int64_t>& ticks, const std::vector<int64_t>& at, size_t n, int64_t origin) {
  Timing t;
  t.ticks = n;
  std::vector<int64_t> lateness;
  lateness.reserve(n);
  for (size_t i = 0; i < n; i++) lateness.push_back(at[i] - bench::TickDeadline(origin, ticks[i]));
  size_t first = 0;
  for (size_t i = 0; i < n; i++)
    if (lateness[i] < -1000000) first = i + 1;  // a tick "early" by a millisecond: the origin moved
  t.restarted = first > 0;
  lateness.erase(lateness.begin(), lateness.begin() + static_cast<long>(first));
  double nominal = static_cast<double>(TimerDivisor) / TimerClock;
  t.period = static_cast<double>(at[n - 1] - at[0]) / 1e9 / static_cast<double>(ticks[n - 1] - ticks[0]);
  t.ppm = (t.period / nominal - 1.0) * 1e6;
  t.p50 = bench::Percentile(lateness, 50);
  t.p99 = bench::Percentile(lateness, 99);
  t.max = bench::Percentile(lateness, 100);
  return t;
}

void Print(const char* who, const Timing& t) {
  double nominal = static_cast<double>(TimerDivisor) / TimerClock;
  std::printf("%s\n", who);
  std::printf("  ticks run:            %zu (ticks %.2f per second; nominal %.2f)\n", t.ticks, 1 / t.period, 1 / nominal);
  std::printf("  mean period:          %.4f ms (nominal %.4f ms), error %+.1f ppm\n", t.period * 1e3, nominal * 1e3,
              t.ppm);
  std::printf("  lateness p50:         %.1f us\n", t.p50 / 1e3);
  std::printf("  lateness p99:         %.1f us\n", t.p99 / 1e3);
  std::printf("  lateness max:         %.1f us\n", t.max / 1e3);
  if (t.restarted) std::printf("  note: the schedule restarted after a stall; lateness counted from the restart\n");
}

// The tick thread for `seconds` with NoteTick (and the planner, if any),
// while the foreground waits as the station's does.
bool RunStation(double seconds, size_t expected, const TickPlanner* planner, Timing& timing, int& wakeups) {
  stamps.assign(expected + 1000, 0);
  stampTicks.assign(expected + 1000, 0);
  stampCount.store(0);
  platform::WakeReadFd();
  platform::LockStation();  // the foreground holds the lock, as from PlatformStart on
  InstallTickPlanner(planner);
  InstallTick(NoteTick);
  int64_t end = bench::NowNanoseconds() + static_cast<int64_t>(seconds * 1e9);
  wakeups = 0;
  while (bench::NowNanoseconds() < end) {
    pollfd wait{platform::WakeReadFd(), POLLIN, 0};
    platform::UnlockStation();
    poll(&wait, 1, 100);
    platform::LockStation();
    platform::DrainWake();
    wakeups++;
  }
  int64_t originAtEnd = platform::TickScheduleOrigin();
  RemoveTick();
  platform::UnlockStation();
  size_t n = stampCount.load(std::memory_order_acquire);
  if (n < 2) {
    std::fprintf(stderr, "tick_timing: only %zu ticks ran\n", n);
    return false;
  }
  timing = Measure(stampTicks, stamps, n, originAtEnd);
  return true;
}

// The floor: a bare thread with the tick thread's scheduling that sleeps
// to every `every`-th deadline and notes the time, for `seconds`.
bool RunBare(double seconds, size_t expected, int64_t every, Timing& timing, int& policy) {
  std::vector<int64_t> at(expected + 1000, 0), ticks(expected + 1000, 0);
  std::atomic<bool> running{true};
  std::atomic<size_t> count{0};
  int64_t origin = bench::NowNanoseconds();
  std::thread bare([&] {
    policy = bench::AskForTickScheduling();
    for (int64_t k = every; running.load(std::memory_order_acquire); k += every) {
      int64_t due = bench::TickDeadline(origin, k);
      timespec wake{static_cast<time_t>(due / 1000000000), static_cast<long>(due % 1000000000)};
      while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &wake, nullptr) == EINTR) {
      }
      size_t i = count.load(std::memory_order_relaxed);
      if (i < at.size()) {
        at[i] = bench::NowNanoseconds();
        ticks[i] = k;
        count.store(i + 1, std::memory_order_release);
      }
    }
  });
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  running.store(false);
  bare.join();
  size_t n = count.load(std::memory_order_acquire);
  if (n < 2) {
    std::fprintf(stderr, "tick_timing: only %zu ticks of the bare loop ran\n", n);
    return false;
  }
  timing = Measure(ticks, at, n, origin);
  return true;
}

const char* PolicyName(int policy) { return policy == SCHED_FIFO ? "SCHED_FIFO" : "normal (no real-time priority)"; }

}  // namespace

int main(int argc, char** argv) {
  double seconds = 30;
  bool load = false;
  for (int i = 1; i < argc; i++) {
    if (!std::strcmp(argv[i], "--seconds") && i + 1 < argc) {
      seconds = std::atof(argv[++i]);
    } else if (!std::strcmp(argv[i], "--load")) {
      load = true;
    } else {
      std::fprintf(stderr, "usage: tick_timing [--seconds N] [--load]\n");
      return 2;
    }
  }
  if (seconds <= 0) seconds = 30;

  unsigned cores = std::thread::hardware_concurrency();
  auto burners = std::make_unique<bench::BusyLoops>(load ? cores : 0);

  size_t expected = static_cast<size_t>(seconds * TimerClock / TimerDivisor);
  int wakeups = 0, sparseWakeups = 0;
  Timing station, sparse;
  if (!RunStation(seconds, expected, nullptr, station, wakeups) ||
      !RunStation(seconds, expected, &everyTenth, sparse, sparseWakeups))
    return 1;

  // The floors, for as long each, under the same load.
  int barePolicy = -1;
  Timing floor, sparseFloor;
  if (!RunBare(seconds, expected, 1, floor, barePolicy) || !RunBare(seconds, expected, 10, sparseFloor, barePolicy))
    return 1;
  burners.reset();

  std::printf("tick timing over %.1f s%s\n", seconds, load ? "" : " (no load added)");
  if (load) std::printf("load: a busy loop on each of %u cores\n", cores);
  Print("station's tick thread (lock, foreground):", station);
  std::printf("  thread policy:        %s\n", PolicyName(tickPolicy));
  std::printf("  foreground wake-ups:  %d\n", wakeups);
  Print("station's tick thread sleeping across 9 ticks in 10 (planner):", sparse);
  std::printf("  foreground wake-ups:  %d\n", sparseWakeups);
  Print("floor, bare clock_nanosleep(TIMER_ABSTIME) loop:", floor);
  std::printf("  thread policy:        %s\n", PolicyName(barePolicy));
  Print("floor of the sparse run, the same loop sleeping to every 10th deadline:", sparseFloor);
  bool met = std::abs(station.ppm) <= 50 && station.p99 <= 500000;
  std::printf("goal (|error| <= 50 ppm, p99 <= 0.5 ms): %s\n", met ? "met" : "NOT met");
  bench::Summary("tick_error", station.ppm, "floor", floor.ppm, "ppm");
  bench::Summary("tick_late_p50", station.p50 / 1e3, "floor", floor.p50 / 1e3, "us");
  bench::Summary("tick_late_p99", station.p99 / 1e3, "floor", floor.p99 / 1e3, "us");
  bench::Summary("tick_late_max", station.max / 1e3, "floor", floor.max / 1e3, "us");
  bench::Summary("tick_sparse_error", sparse.ppm, "peer", station.ppm, "ppm");
  bench::Summary("tick_sparse_late_p50", sparse.p50 / 1e3, "peer", station.p50 / 1e3, "us");
  bench::Summary("tick_sparse_late_p99", sparse.p99 / 1e3, "peer", station.p99 / 1e3, "us");
  bench::Summary("tick_sparse_late_max", sparse.max / 1e3, "peer", station.max / 1e3, "us");
  bench::Summary("tick_sparse_floor_p50", sparse.p50 / 1e3, "floor", sparseFloor.p50 / 1e3, "us");
  bench::Summary("tick_sparse_floor_p99", sparse.p99 / 1e3, "floor", sparseFloor.p99 / 1e3, "us");
  return 0;
}
