// What the benchmark programs share: the clock, percentiles, the bare
// absolute-deadline loop they measure the station against, and the one-line
// summary of a measure that bench/run-all.sh collects.
//
// A summary line reads
//   summary KEY station VALUE floor|peer VALUE ratio RATIO UNIT
// with RATIO = station / floor (of the magnitudes for a signed measure),
// "-" when the floor is zero.
#pragma once

#include <pthread.h>
#include <sched.h>
#include <sys/prctl.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace bench {

inline int64_t NowNanoseconds() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// Nearest-rank percentile, p in 0..100.
template <typename T>
double Percentile(std::vector<T> values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  size_t i = static_cast<size_t>(p / 100.0 * static_cast<double>(values.size() - 1) + 0.5);
  return static_cast<double>(values[std::min(i, values.size() - 1)]);
}

inline void Summary(const char* key, double station, const char* against, double floor, const char* unit) {
  double a = std::fabs(station), b = std::fabs(floor);
  if (b > 0)
    std::printf("summary %s station %.6g %s %.6g ratio %.3g %s\n", key, station, against, floor, a / b, unit);
  else
    std::printf("summary %s station %.6g %s %.6g ratio - %s\n", key, station, against, floor, unit);
  std::fflush(stdout);
}

// The tick's period, 4369 / 1193182 s.
constexpr int64_t TickDivisor = 4369;
constexpr int64_t TickClock = 1193182;

// Instant of tick k of a schedule starting at origin, in nanoseconds.
inline int64_t TickDeadline(int64_t origin, int64_t k) {
  return origin + static_cast<int64_t>(static_cast<__int128>(k) * TickDivisor * 1000000000 / TickClock);
}

// The scheduling the station's tick thread asks for: SCHED_FIFO 10 above
// the minimum (refused without privilege) and a timer slack of 1 ns.
// Returns the policy obtained.
inline int AskForTickScheduling() {
  sched_param param{};
  param.sched_priority = sched_get_priority_min(SCHED_FIFO) + 10;
  pthread_setschedparam(pthread_self(), SCHED_FIFO, &param);
  prctl(PR_SET_TIMERSLACK, 1UL, 0, 0, 0);
  int policy = 0;
  pthread_getschedparam(pthread_self(), &policy, &param);
  return policy;
}

// The floor of a periodic thread: sleeps to tick k's deadline with
// clock_nanosleep(TIMER_ABSTIME), calls body(k, now) and goes on to k + 1,
// with no lock and no catching up of its own, until running is false.
// Returns the schedule's origin through origin.
template <typename Body>
void BareTickLoop(const std::atomic<bool>& running, std::atomic<int64_t>& origin, Body body) {
  int64_t start = NowNanoseconds();
  origin.store(start);
  for (int64_t k = 1; running.load(std::memory_order_acquire); k++) {
    int64_t due = TickDeadline(start, k);
    timespec at{static_cast<time_t>(due / 1000000000), static_cast<long>(due % 1000000000)};
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) == EINTR) {
    }
    body(k, NowNanoseconds());
  }
}

// A busy loop on every core while it lives (none when cores is 0).
class BusyLoops {
 public:
  explicit BusyLoops(unsigned cores) {
    for (unsigned c = 0; c < cores; c++)
      threads_.emplace_back([this] {
        volatile uint64_t x = 0;
        while (!stop_.load(std::memory_order_relaxed)) x = x + 1;
      });
  }
  ~BusyLoops() {
    stop_.store(true);
    for (std::thread& t : threads_) t.join();
  }
  BusyLoops(const BusyLoops&) = delete;
  BusyLoops& operator=(const BusyLoops&) = delete;

 private:
  std::atomic<bool> stop_{false};
  std::vector<std::thread> threads_;
};

// Edit distance of reference against a suffix of copy, the prefix free: the
// character errors of a copy whose start (the synchro's lock) is not scored.
inline size_t SuffixDistance(const std::string& reference, const std::string& copy) {
  std::vector<size_t> previous(copy.size() + 1, 0), current(copy.size() + 1);
  for (size_t i = 1; i <= reference.size(); i++) {
    current[0] = i;
    for (size_t j = 1; j <= copy.size(); j++) {
      size_t substitute = previous[j - 1] + (reference[i - 1] == copy[j - 1] ? 0 : 1);
      current[j] = std::min({substitute, previous[j] + 1, current[j - 1] + 1});
    }
    std::swap(previous, current);
  }
  return previous[copy.size()];
}

}  // namespace bench
