// Key line timing in real time: the station's tick thread keys "PARIS "
// over and over on a simulated COM2, and every change of DTR is timed
// against the ideal instant of its tick. Optionally with every core kept
// busy, and the latency from a character put into an empty queue to the
// key line going down.
//
//   keyline_timing [--seconds N] [--busy] [--typing N]
//
// The tick thread sleeps to absolute deadlines: tick k is due k * 4369 /
// 1193182 s after the schedule's origin, and the error of a change on tick
// k is its instant - origin - k * tick.
//
// The station runs twice: every tick run, then with the station's planner,
// the thread sleeping across the ticks that only count (in the typing run,
// the idle ticks between characters); the second is set beside the first.
//
// The floor, run after the station for as long (or as many characters)
// under the same load: a bare thread with the tick thread's scheduling that
// sleeps to the same deadlines and toggles a line (a byte in memory) in the
// pattern of "PARIS " with the station's element lengths, or, for the
// typing latency, keys down on the first tick after a character is handed
// to it. Measured the same way.
#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench.h"
#include "core/ports.h"
#include "core/start_values.h"
#include "core/station_state.h"
#include "platform/internal.h"
#include "station/tick.h"

namespace {

constexpr double TickSeconds = double(TimerDivisor) / double(TimerClock);

struct Change {
  uint64_t tick;
  int64_t nanoseconds;  // CLOCK_MONOTONIC
  int64_t origin;       // the schedule's origin then
  uint8_t value;
};

std::vector<Change> changes;
uint8_t lastValue = 0;
bool refill = true;
int tickPolicy = -1;

int64_t Now() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

void MeasuredTick() {
  if (tickPolicy < 0) {
    sched_param p;
    pthread_getschedparam(pthread_self(), &tickPolicy, &p);
  }
  if (refill && station.txQueue.Empty()) station.txQueue.Assign("PARIS ");
  TimerInterrupt();
  // Refilled at once as well, so that a planner sees the work to come.
  if (refill && station.txQueue.Empty()) station.txQueue.Assign("PARIS ");
  uint8_t value = station.txPort.ControlLines();
  if (value != lastValue) {
    if (changes.size() < changes.capacity()) changes.push_back({TickNumber(), Now(), platform::TickScheduleOrigin(), value});
    lastValue = value;
  }
}

double Percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  size_t i = static_cast<size_t>(p / 100.0 * static_cast<double>(v.size() - 1) + 0.5);
  return v[i];
}

void Report(const char* what, const std::vector<double>& v, const char* unit) {
  std::printf("%-34s n=%zu p50=%.1f p99=%.1f max=%.1f %s\n", what, v.size(), Percentile(v, 50), Percentile(v, 99),
              v.empty() ? 0.0 : *std::max_element(v.begin(), v.end()), unit);
}

// The floor's keying: "PARIS " as runs of ticks, key down first, with the
// element lengths set for the station below (dot 14, dash 42, gaps 10 and
// 42, and a word gap of 98).
std::vector<int> ParisRuns() {
  const char* letters[] = {".--.", ".-", ".-.", "..", "..."};
  std::vector<int> runs;  // alternately down and up
  for (const char* code : letters) {
    for (const char* e = code; *e; e++) {
      runs.push_back(*e == '.' ? 14 : 42);
      runs.push_back(e[1] ? 10 : 42);
    }
  }
  runs.back() = 98;
  return runs;
}

struct FloorResult {
  std::vector<Change> changes;
  std::vector<double> typingTicks, typingMs;
  int policy = -1;
};

FloorResult RunFloor(double seconds, int typing) {
  FloorResult result;
  result.changes.resize(1 << 22);
  std::atomic<size_t> count{0};
  std::atomic<bool> running{true};
  std::atomic<int64_t> origin{0};
  std::atomic<int64_t> typedTick{-1};  // the tick on which a character was handed over, when waiting
  volatile uint8_t line = 0;
  std::vector<int> runs = ParisRuns();
  size_t run = 0;
  int64_t runEnds = 0;  // the tick on which the line next changes
  std::atomic<int64_t> tickNow{0};
  auto note = [&](int64_t k, int64_t now, uint8_t value) {
    size_t i = count.load(std::memory_order_relaxed);
    if (i < result.changes.size()) {
      result.changes[i] = {static_cast<uint64_t>(k), now, origin.load(std::memory_order_relaxed), value};
      count.store(i + 1, std::memory_order_release);
    }
  };
  std::thread bare([&] {
    result.policy = bench::AskForTickScheduling();
    bench::BareTickLoop(running, origin, [&](int64_t k, int64_t now) {
      tickNow.store(k, std::memory_order_release);
      if (typing == 0) {
        if (k >= runEnds) {
          line = run % 2 == 0 ? 1 : 0;
          note(k, now, line);
          runEnds = k + runs[run];
          run = (run + 1) % runs.size();
        }
      } else if (line == 1 && k >= runEnds) {
        line = 0;  // the dot of an E ends
        note(k, now, 0);
      } else if (line == 0 && typedTick.load(std::memory_order_acquire) >= 0) {
        line = 1;
        typedTick.store(-1, std::memory_order_release);
        note(k, now, 1);
        runEnds = k + 14;
      }
    });
  });
  if (typing == 0) {
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  } else {
    std::mt19937 random(1);
    for (int i = 0; i < typing; i++) {
      std::this_thread::sleep_for(std::chrono::microseconds(20000 + random() % 10000));
      size_t seen = count.load(std::memory_order_acquire);
      int64_t tickAtType = tickNow.load(std::memory_order_acquire);
      int64_t typedAt = Now();
      typedTick.store(tickAtType, std::memory_order_release);
      // Wait for the key-down and the key-up after it.
      while (count.load(std::memory_order_acquire) < seen + 2) std::this_thread::sleep_for(std::chrono::microseconds(200));
      const Change& c = result.changes[seen];
      result.typingTicks.push_back(double(static_cast<int64_t>(c.tick) - tickAtType));
      result.typingMs.push_back(double(c.nanoseconds - typedAt) / 1e6);
    }
  }
  running.store(false);
  bare.join();
  result.changes.resize(count.load());
  return result;
}

// Error of each change against the ideal instant of its tick, in
// microseconds, up to the first restart of the schedule; and the number of
// marks of a length other than 14 or 42 ticks.
std::vector<double> Errors(const std::vector<Change>& list, uint64_t& restarts, uint64_t& wrongLength) {
  std::vector<double> errors;
  restarts = 0;
  wrongLength = 0;
  for (size_t i = 0; i < list.size(); i++) {
    const Change& c = list[i];
    if (i > 0 && c.origin != list[i - 1].origin) restarts++;
    if (restarts == 0) errors.push_back((double(c.nanoseconds - c.origin) - double(c.tick) * TickSeconds * 1e9) / 1000.0);
    if (i > 0 && list[i - 1].value == 1 && c.value == 0) {
      uint64_t len = c.tick - list[i - 1].tick;
      if (len != 14 && len != 42) wrongLength++;
    }
  }
  return errors;
}

struct StationRun {
  std::vector<Change> changes;
  std::vector<double> typingTicks, typingMs;
};

// The station keying on its real tick thread for `seconds` (or `typing`
// characters typed one at a time), every tick run or, with sparse, the
// station's planner installed.
StationRun RunStation(bool sparse, double seconds, int typing) {
  StationRun result;
  // Simulated ports on the headless machine, but with the real tick thread.
  ClearStationState();
  StartHeadless({{"sim", "sim"}});
  platform::headless = false;
  SetStartValues();
  station.operatingMode = ModeTransmit;
  changes.clear();
  changes.reserve(1 << 22);
  lastValue = 0;

  refill = typing == 0;
  if (refill) station.txQueue.Assign("PARIS ");
  if (sparse) InstallTickPlanner(&stationTickPlanner);
  InstallTick(MeasuredTick);

  std::vector<double>& typingTicks = result.typingTicks;
  std::vector<double>& typingMs = result.typingMs;
  if (typing == 0) {
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  } else {
    // A character put into the empty queue as transmit mode does, under
    // the lock, at a random instant; then wait for its key-down.
    std::mt19937 random(1);
    for (int i = 0; i < typing; i++) {
      std::this_thread::sleep_for(std::chrono::microseconds(20000 + random() % 10000));
      platform::LockStation();
      size_t seen = changes.size();
      station.txQueue.Append('E');
      uint64_t tickAtType = TickNumber();
      int64_t typedAt = Now();
      platform::UnlockStation();
      for (;;) {
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        platform::LockStation();
        bool down = changes.size() > seen;
        Change c = down ? changes[seen] : Change{};
        bool idle = station.txQueue.Empty();
        platform::UnlockStation();
        if (down && idle) {
          typingTicks.push_back(double(c.tick - tickAtType));
          typingMs.push_back(double(c.nanoseconds - typedAt) / 1e6);
          break;
        }
      }
    }
  }

  platform::LockStation();
  RemoveTick();
  platform::UnlockStation();
  result.changes = changes;
  platform::headless = true;
  StopHeadless();
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  double seconds = 120;
  bool busy = false;
  int typing = 0;
  for (int i = 1; i < argc; i++) {
    if (!std::strcmp(argv[i], "--seconds") && i + 1 < argc) seconds = std::atof(argv[++i]);
    else if (!std::strcmp(argv[i], "--busy")) busy = true;
    else if (!std::strcmp(argv[i], "--typing") && i + 1 < argc) typing = std::atoi(argv[++i]);
    else {
      std::fprintf(stderr, "usage: keyline_timing [--seconds N] [--busy] [--typing N]\n");
      return 2;
    }
  }

  std::atomic<bool> stopBusy{false};
  std::vector<std::thread> burners;
  if (busy) {
    unsigned n = std::max(1u, std::thread::hardware_concurrency());
    for (unsigned i = 0; i < n; i++)
      burners.emplace_back([&stopBusy] {
        volatile uint64_t x = 0;
        while (!stopBusy.load(std::memory_order_relaxed)) x = x + 1;
      });
    std::printf("busy loops on %u cores\n", n);
  }

  StationRun every = RunStation(false, seconds, typing);
  StationRun sparse = RunStation(true, seconds, typing);
  std::vector<Change> stationChanges = every.changes;
  std::vector<double>& typingTicks = every.typingTicks;
  std::vector<double>& typingMs = every.typingMs;
  FloorResult floor = RunFloor(seconds, typing);
  stopBusy.store(true);
  for (std::thread& t : burners) t.join();
  std::printf("tick thread policy: %s; floor's thread: %s\n",
              tickPolicy == SCHED_FIFO ? "SCHED_FIFO" : "normal (no real-time priority)",
              floor.policy == SCHED_FIFO ? "SCHED_FIFO" : "normal (no real-time priority)");

  if (typing > 0) {
    Report("typed char -> key down (ticks)", typingTicks, "ticks");
    Report("typed char -> key down (ms)", typingMs, "ms");
    Report("floor: the same (ticks)", floor.typingTicks, "ticks");
    Report("floor: the same (ms)", floor.typingMs, "ms");
    bench::Summary("typing_ticks_p50", bench::Percentile(typingTicks, 50), "floor",
                   bench::Percentile(floor.typingTicks, 50), "ticks");
    bench::Summary("typing_ticks_max", bench::Percentile(typingTicks, 100), "floor",
                   bench::Percentile(floor.typingTicks, 100), "ticks");
    bench::Summary("typing_ms_p50", bench::Percentile(typingMs, 50), "floor", bench::Percentile(floor.typingMs, 50),
                   "ms");
    bench::Summary("typing_ms_max", bench::Percentile(typingMs, 100), "floor", bench::Percentile(floor.typingMs, 100),
                   "ms");
    Report("planned: typed char -> key down (ticks)", sparse.typingTicks, "ticks");
    Report("planned: typed char -> key down (ms)", sparse.typingMs, "ms");
    bench::Summary("typing_sparse_ticks_max", bench::Percentile(sparse.typingTicks, 100), "peer",
                   bench::Percentile(typingTicks, 100), "ticks");
    bench::Summary("typing_sparse_ms_p50", bench::Percentile(sparse.typingMs, 50), "peer",
                   bench::Percentile(typingMs, 50), "ms");
    bench::Summary("typing_sparse_ms_max", bench::Percentile(sparse.typingMs, 100), "peer",
                   bench::Percentile(typingMs, 100), "ms");
  }
  uint64_t restarts = 0, wrongLength = 0, floorRestarts = 0, floorWrong = 0;
  std::vector<double> errors = Errors(stationChanges, restarts, wrongLength);
  std::vector<double> floorErrors = Errors(floor.changes, floorRestarts, floorWrong);
  Report("DTR change error vs ideal instant", errors, "us");
  std::printf("marks of a wrong length in ticks: %llu\n", static_cast<unsigned long long>(wrongLength));
  if (restarts) std::printf("the tick schedule restarted after a stall: timing counted up to then only\n");
  Report("floor: line change error", floorErrors, "us");
  uint64_t sparseRestarts = 0, sparseWrong = 0;
  std::vector<double> sparseErrors = Errors(sparse.changes, sparseRestarts, sparseWrong);
  Report("planned: DTR change error", sparseErrors, "us");
  std::printf("planned: marks of a wrong length in ticks: %llu\n", static_cast<unsigned long long>(sparseWrong));
  if (sparseRestarts) std::printf("planned: the tick schedule restarted after a stall: timing counted up to then only\n");
  bench::Summary("keyline_sparse_p50", bench::Percentile(sparseErrors, 50), "peer", bench::Percentile(errors, 50), "us");
  bench::Summary("keyline_sparse_p99", bench::Percentile(sparseErrors, 99), "peer", bench::Percentile(errors, 99), "us");
  bench::Summary("keyline_sparse_max", bench::Percentile(sparseErrors, 100), "peer", bench::Percentile(errors, 100),
                 "us");
  if (typing == 0) {
    bench::Summary("keyline_p50", bench::Percentile(errors, 50), "floor", bench::Percentile(floorErrors, 50), "us");
    bench::Summary("keyline_p99", bench::Percentile(errors, 99), "floor", bench::Percentile(floorErrors, 99), "us");
    bench::Summary("keyline_max", bench::Percentile(errors, 100), "floor", bench::Percentile(floorErrors, 100), "us");
  }
  return 0;
}
