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
  uint8_t value = PortIn(station.txControlPort);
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

  // Simulated ports on the headless machine, but with the real tick thread.
  ClearStationState();
  StartHeadless({{"sim", "sim"}});
  platform::headless = false;
  FindPorts();
  SetStartValues();
  station.operatingMode = ModeTransmit;
  changes.reserve(1 << 22);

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

  refill = typing == 0;
  InstallTick(MeasuredTick);

  std::vector<double> typingTicks, typingMs;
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
  stopBusy.store(true);
  for (std::thread& t : burners) t.join();
  std::printf("tick thread policy: %s\n", tickPolicy == SCHED_FIFO ? "SCHED_FIFO" : "normal (no real-time priority)");

  if (typing > 0) {
    Report("typed char -> key down (ticks)", typingTicks, "ticks");
    Report("typed char -> key down (ms)", typingMs, "ms");
  }
  std::vector<double> errors;
  uint64_t restarts = 0;
  uint64_t wrongLength = 0;
  for (size_t i = 0; i < changes.size(); i++) {
    const Change& c = changes[i];
    if (i > 0 && c.origin != changes[i - 1].origin) restarts++;
    if (restarts == 0) errors.push_back((double(c.nanoseconds - c.origin) - double(c.tick) * TickSeconds * 1e9) / 1000.0);
    if (i > 0 && changes[i - 1].value == 1 && c.value == 0) {
      uint64_t len = c.tick - changes[i - 1].tick;
      if (len != 14 && len != 42) wrongLength++;
    }
  }
  Report("DTR change error vs ideal instant", errors, "us");
  std::printf("marks of a wrong length in ticks: %llu\n", static_cast<unsigned long long>(wrongLength));
  if (restarts) std::printf("the tick schedule restarted after a stall: timing counted up to then only\n");
  StopHeadless();
  return 0;
}
