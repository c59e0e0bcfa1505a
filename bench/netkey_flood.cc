// The tick's timing while the network keying is flooded. The station's
// tick thread runs its real handler in transmit mode, keying what the
// network sends, first for a while with the listener up but no traffic
// (the floor), then as long again while senders on loopback send
// datagrams as fast as the socket takes them. Reports the lateness of each
// tick against its deadline in both halves (p50, p99, max) and what the
// listener took and refused.
//
//   netkey_flood [--seconds N] [--senders N]   (N seconds each half)
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench.h"
#include "core/ports.h"
#include "core/start_values.h"
#include "core/station_state.h"
#include "netkey/netkey.h"
#include "platform/internal.h"
#include "platform/udp.h"
#include "station/tick.h"

namespace {

std::vector<int64_t> lateness;
std::atomic<size_t> lateCount{0};

void MeasuredTick() {
  int64_t now = bench::NowNanoseconds();
  int64_t due = bench::TickDeadline(platform::TickScheduleOrigin(), static_cast<int64_t>(TickNumber()));
  size_t i = lateCount.load(std::memory_order_relaxed);
  if (i < lateness.size()) {
    lateness[i] = now - due;
    lateCount.store(i + 1, std::memory_order_release);
  }
  TimerInterrupt();
}

struct Half {
  double p50, p99, max;
};

Half Measure(size_t from, size_t to) {
  std::vector<int64_t> v(lateness.begin() + static_cast<long>(from), lateness.begin() + static_cast<long>(to));
  return {bench::Percentile(v, 50), bench::Percentile(v, 99), bench::Percentile(v, 100)};
}

}  // namespace

int main(int argc, char** argv) {
  double seconds = 10;
  int senders = 4;
  for (int i = 1; i < argc; i++) {
    if (!std::strcmp(argv[i], "--seconds") && i + 1 < argc) seconds = std::atof(argv[++i]);
    else if (!std::strcmp(argv[i], "--senders") && i + 1 < argc) senders = std::atoi(argv[++i]);
    else {
      std::fprintf(stderr, "usage: netkey_flood [--seconds N] [--senders N]\n");
      return 2;
    }
  }
  if (seconds <= 0) seconds = 10;

  ClearStationState();
  StartHeadless({{"sim", "sim"}});
  platform::headless = false;
  SetStartValues();
  station.operatingMode = ModeTransmit;
  std::string error;
  if (!OpenNetKeying("127.0.0.1", 0, error)) {
    std::fprintf(stderr, "netkey_flood: %s\n", error.c_str());
    return 1;
  }
  int port = NetKeyingPort();
  lateness.assign(static_cast<size_t>(2 * seconds * TimerClock / TimerDivisor) + 1000, 0);

  platform::WakeReadFd();
  platform::LockStation();
  InstallTick(MeasuredTick);
  StartNetKeying();
  platform::UnlockStation();

  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  size_t quietTicks = lateCount.load(std::memory_order_acquire);

  std::atomic<bool> flooding{true};
  std::atomic<uint64_t> sent{0};
  std::vector<std::thread> threads;
  for (int s = 0; s < senders; s++) {
    threads.emplace_back([&, s] {
      std::string reason;
      UdpSocket* socket = OpenUdpSocket("127.0.0.1", 0, reason);
      UdpPeer server;
      PeerAt("127.0.0.1", port, server);
      const uint8_t text[] = {static_cast<uint8_t>('A' + s % 26), ' '};
      uint64_t n = 0;
      while (flooding.load(std::memory_order_relaxed))
        if (socket && SendDatagram(socket, server, text, sizeof text)) n++;
      sent += n;
      CloseUdpSocket(socket);
    });
  }
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  flooding.store(false);
  for (std::thread& t : threads) t.join();
  size_t allTicks = lateCount.load(std::memory_order_acquire);

  platform::LockStation();
  RemoveTick();
  StopNetKeying();
  platform::UnlockStation();

  Half quiet = Measure(0, quietTicks), flood = Measure(quietTicks, allTicks);
  NetKeyingCounts c = NetKeyingCounters();
  std::printf("network keying flood: %.1f s quiet, then %.1f s with %d senders\n", seconds, seconds, senders);
  std::printf("datagrams sent:       %llu (%.0f a second)\n", static_cast<unsigned long long>(sent.load()),
              static_cast<double>(sent.load()) / seconds);
  std::printf("received / taken:     %llu / %llu (over the rate %llu, mailbox full %llu)\n",
              static_cast<unsigned long long>(c.received), static_cast<unsigned long long>(c.taken),
              static_cast<unsigned long long>(c.overRate), static_cast<unsigned long long>(c.mailboxFull));
  std::printf("ticks run:            %zu quiet, %zu flooded\n", quietTicks, allTicks - quietTicks);
  std::printf("lateness p50:         %.1f us flooded, %.1f us quiet\n", flood.p50 / 1e3, quiet.p50 / 1e3);
  std::printf("lateness p99:         %.1f us flooded, %.1f us quiet\n", flood.p99 / 1e3, quiet.p99 / 1e3);
  std::printf("lateness max:         %.1f us flooded, %.1f us quiet\n", flood.max / 1e3, quiet.max / 1e3);
  std::printf("goal (p99 <= 0.5 ms flooded): %s\n", flood.p99 <= 500000 ? "met" : "NOT met");
  bench::Summary("flood_late_p50", flood.p50 / 1e3, "floor", quiet.p50 / 1e3, "us");
  bench::Summary("flood_late_p99", flood.p99 / 1e3, "floor", quiet.p99 / 1e3, "us");
  bench::Summary("flood_late_max", flood.max / 1e3, "floor", quiet.max / 1e3, "us");
  // The most the budgets let through: each sender's, and all senders'.
  int budget = std::min(senders * MaxRequestsPerSecond, MaxRequestsPerSecondInAll);
  bench::Summary("flood_taken_per_s", static_cast<double>(c.taken) / seconds, "floor", budget, "datagrams");
  StopHeadless();
  return 0;
}
