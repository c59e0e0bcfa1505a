// How steady the tick is: runs the tick thread for a while with a handler
// that only notes the time of each tick, while a foreground waits the way
// the station's does (holding the station lock except while it sleeps, and
// woken now and then as the tick's screen output wakes it).
//
// Reports the mean period against 4369 / 1193182 s in ppm and the lateness
// of each tick against its deadline (deadline k = schedule origin +
// k * 4369 / 1193182 s): p50, p99, max. With --load every core also runs a
// busy loop.
//
//   tick_timing [--seconds N] [--load]
#include <poll.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "platform/internal.h"
#include "platform/platform.h"

namespace {

std::vector<int64_t> stamps;
std::atomic<size_t> stampCount{0};

int64_t Now() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

void NoteTick() {
  size_t i = stampCount.load(std::memory_order_relaxed);
  if (i < stamps.size()) {
    stamps[i] = Now();
    stampCount.store(i + 1, std::memory_order_release);
  }
  // The station's tick changes the screen about once a sample (10 ticks).
  if (i % 10 == 0) platform::WakeForeground();
}

int64_t Deadline(int64_t origin, int64_t k) {
  return origin + static_cast<int64_t>(static_cast<__int128>(k) * TimerDivisor * 1000000000 / TimerClock);
}

double Percentile(std::vector<int64_t> values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  size_t i = static_cast<size_t>(p / 100.0 * static_cast<double>(values.size() - 1) + 0.5);
  return static_cast<double>(values[std::min(i, values.size() - 1)]);
}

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

  std::atomic<bool> loadRunning{load};
  std::vector<std::thread> burners;
  unsigned cores = std::thread::hardware_concurrency();
  if (load) {
    for (unsigned c = 0; c < cores; c++)
      burners.emplace_back([&loadRunning] {
        volatile uint64_t x = 0;
        while (loadRunning.load(std::memory_order_relaxed)) x = x + 1;
      });
  }

  size_t expected = static_cast<size_t>(seconds * TimerClock / TimerDivisor);
  stamps.assign(expected + 1000, 0);

  platform::WakeReadFd();
  platform::LockStation();  // the foreground holds the lock, as from PlatformStart on
  InstallTick(NoteTick);
  int64_t end = Now() + static_cast<int64_t>(seconds * 1e9);
  int wakeups = 0;
  while (Now() < end) {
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
  loadRunning.store(false);
  for (std::thread& t : burners) t.join();

  size_t n = stampCount.load(std::memory_order_acquire);
  if (n < 2) {
    std::fprintf(stderr, "tick_timing: only %zu ticks ran\n", n);
    return 1;
  }
  // Tick k (1-based) is stamps[k - 1]. A schedule restart (after a stall)
  // moves the origin; lateness is then measured against the last origin
  // from the tick on which it moved.
  int64_t origin = originAtEnd;
  std::vector<int64_t> lateness;
  lateness.reserve(n);
  for (size_t k = 1; k <= n; k++) lateness.push_back(stamps[k - 1] - Deadline(origin, static_cast<int64_t>(k)));
  bool restarted = false;
  for (int64_t l : lateness)
    if (l < -1000000) restarted = true;  // a tick "early" by a millisecond: the origin moved
  if (restarted) {
    size_t first = 0;
    for (size_t i = 0; i < n; i++)
      if (lateness[i] < -1000000) first = i + 1;
    lateness.erase(lateness.begin(), lateness.begin() + static_cast<long>(first));
  }

  double nominal = static_cast<double>(TimerDivisor) / TimerClock;  // seconds
  double measured = static_cast<double>(stamps[n - 1] - stamps[0]) / 1e9 / static_cast<double>(n - 1);
  double ppm = (measured / nominal - 1.0) * 1e6;
  double ticksPerSecond = 1.0 / measured;

  std::printf("tick timing over %.1f s%s\n", seconds, load ? "" : " (no load added)");
  if (load) std::printf("load: a busy loop on each of %u cores\n", cores);
  std::printf("ticks run:            %zu (%.2f per second; nominal %.2f)\n", n, ticksPerSecond, 1 / nominal);
  std::printf("mean period:          %.4f ms (nominal %.4f ms), error %+.1f ppm\n", measured * 1e3, nominal * 1e3, ppm);
  std::printf("lateness p50:         %.1f us\n", Percentile(lateness, 50) / 1e3);
  std::printf("lateness p99:         %.1f us\n", Percentile(lateness, 99) / 1e3);
  std::printf("lateness max:         %.1f us\n", Percentile(lateness, 100) / 1e3);
  std::printf("foreground wake-ups:  %d\n", wakeups);
  if (restarted) std::printf("note: the schedule restarted after a stall; lateness counted from the restart\n");
  bool met = std::abs(ppm) <= 50 && Percentile(lateness, 99) <= 500000;
  std::printf("goal (|error| <= 50 ppm, p99 <= 0.5 ms): %s\n", met ? "met" : "NOT met");
  return 0;
}
