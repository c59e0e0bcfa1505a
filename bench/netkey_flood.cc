// The tick's timing while the network keying is flooded: the station's
// tick thread runs its real handler in transmit mode, keying what the
// network sends, while senders on loopback send datagrams as fast as the
// socket takes them. Reports the lateness of each tick against its
// deadline (p50, p99, max) and what the listener took and refused. With
// --senders 0 the same without the flood, to compare.
//
//   netkey_flood [--seconds N] [--senders N]
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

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

int64_t Now() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

int64_t Deadline(int64_t origin, int64_t k) {
  return origin + static_cast<int64_t>(static_cast<__int128>(k) * TimerDivisor * 1000000000 / TimerClock);
}

void MeasuredTick() {
  int64_t now = Now();
  int64_t due = Deadline(platform::TickScheduleOrigin(), static_cast<int64_t>(TickNumber()));
  size_t i = lateCount.load(std::memory_order_relaxed);
  if (i < lateness.size()) {
    lateness[i] = now - due;
    lateCount.store(i + 1, std::memory_order_release);
  }
  TimerInterrupt();
}

double Percentile(std::vector<int64_t> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  size_t i = static_cast<size_t>(p / 100.0 * static_cast<double>(v.size() - 1) + 0.5);
  return static_cast<double>(v[std::min(i, v.size() - 1)]);
}

}  // namespace

int main(int argc, char** argv) {
  double seconds = 20;
  int senders = 4;
  for (int i = 1; i < argc; i++) {
    if (!std::strcmp(argv[i], "--seconds") && i + 1 < argc) seconds = std::atof(argv[++i]);
    else if (!std::strcmp(argv[i], "--senders") && i + 1 < argc) senders = std::atoi(argv[++i]);
    else {
      std::fprintf(stderr, "usage: netkey_flood [--seconds N] [--senders N]\n");
      return 2;
    }
  }
  if (seconds <= 0) seconds = 20;

  ClearStationState();
  StartHeadless({{"sim", "sim"}});
  platform::headless = false;
  FindPorts();
  SetStartValues();
  station.operatingMode = ModeTransmit;
  std::string error;
  if (!OpenNetKeying("127.0.0.1", 0, error)) {
    std::fprintf(stderr, "netkey_flood: %s\n", error.c_str());
    return 1;
  }
  int port = NetKeyingPort();
  lateness.assign(static_cast<size_t>(seconds * TimerClock / TimerDivisor) + 1000, 0);

  platform::WakeReadFd();
  platform::LockStation();
  InstallTick(MeasuredTick);
  StartNetKeying();
  platform::UnlockStation();

  std::atomic<bool> flooding{true};
  std::atomic<uint64_t> sent{0};
  std::vector<std::thread> threads;
  for (int s = 0; s < senders; s++) {
    threads.emplace_back([&, s] {
      UdpSocket* socket = OpenUdpSocket("127.0.0.1", 0, error);
      UdpPeer server;
      PeerAt("127.0.0.1", port, server);
      const uint8_t text[] = {static_cast<uint8_t>('A' + s % 26), ' '};
      uint64_t n = 0;
      while (flooding.load(std::memory_order_relaxed)) {
        if (SendDatagram(socket, server, text, sizeof text)) n++;
      }
      sent += n;
      CloseUdpSocket(socket);
    });
  }
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  flooding.store(false);
  for (std::thread& t : threads) t.join();

  platform::LockStation();
  RemoveTick();
  StopNetKeying();
  platform::UnlockStation();

  size_t n = lateCount.load(std::memory_order_acquire);
  std::vector<int64_t> v(lateness.begin(), lateness.begin() + static_cast<long>(n));
  NetKeyingCounts c = NetKeyingCounters();
  std::printf("network keying flood over %.1f s, %d senders\n", seconds, senders);
  std::printf("datagrams sent:       %llu\n", static_cast<unsigned long long>(sent.load()));
  std::printf("received / taken:     %llu / %llu (over the rate %llu, mailbox full %llu)\n",
              static_cast<unsigned long long>(c.received), static_cast<unsigned long long>(c.taken),
              static_cast<unsigned long long>(c.overRate), static_cast<unsigned long long>(c.mailboxFull));
  std::printf("ticks run:            %zu\n", n);
  std::printf("lateness p50:         %.1f us\n", Percentile(v, 50) / 1e3);
  std::printf("lateness p99:         %.1f us\n", Percentile(v, 99) / 1e3);
  std::printf("lateness max:         %.1f us\n", Percentile(v, 100) / 1e3);
  std::printf("goal (p99 <= 0.5 ms): %s\n", Percentile(v, 99) <= 500000 ? "met" : "NOT met");
  StopHeadless();
  return 0;
}
