// Sidetone latency: from the keyer's Sound(500) to the rising edge leaving
// the sound thread, plus what the sound card still has queued before it
// (the device's own latency), over many key-downs.
//
//   PULSE_SERVER=... sidetone_latency [--count N]
//
// Uses whatever sound device the station would use (PulseAudio, then ALSA).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include "platform/internal.h"

static double Percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[static_cast<size_t>(p / 100.0 * static_cast<double>(v.size() - 1) + 0.5)];
}

static void Report(const char* what, const std::vector<double>& v) {
  std::printf("%-40s n=%zu p50=%.2f p99=%.2f max=%.2f ms\n", what, v.size(), Percentile(v, 50), Percentile(v, 99),
              v.empty() ? 0.0 : *std::max_element(v.begin(), v.end()));
}

int main(int argc, char** argv) {
  int count = 200;
  for (int i = 1; i < argc; i++) {
    if (!std::strcmp(argv[i], "--count") && i + 1 < argc) count = std::atoi(argv[++i]);
    else {
      std::fprintf(stderr, "usage: sidetone_latency [--count N]\n");
      return 2;
    }
  }
  using namespace std::chrono_literals;
  platform::headless = true;  // leave stderr alone
  platform::SoundStart();
  while (platform::SoundDeviceState() == 0) std::this_thread::sleep_for(10ms);
  if (platform::SoundDeviceState() < 0) {
    std::printf("no sound device: %s", platform::SoundFailureReport().c_str());
    return 1;
  }
  std::printf("device: %s\n", platform::SoundDeviceName().c_str());
  std::this_thread::sleep_for(3s);  // a null sink settles on the short latency first
  std::mt19937 random(1);
  std::vector<double> wake, total;
  for (int i = 0; i < count; i++) {
    int64_t down = platform::MicrosecondsSinceStart();
    Sound(500);
    int64_t edge = -1;
    while ((edge = platform::LastToneStart()) < down) std::this_thread::sleep_for(100us);
    int64_t queued = platform::SoundOutputLatency();
    wake.push_back(double(edge - down) / 1000.0);
    total.push_back(double(edge - down + std::max<int64_t>(queued, 0)) / 1000.0);
    std::this_thread::sleep_for(std::chrono::milliseconds(40 + random() % 40));
    NoSound();
    std::this_thread::sleep_for(std::chrono::milliseconds(40 + random() % 40));
  }
  platform::SoundStop();
  Report("key down -> edge written by sound thread", wake);
  Report("key down -> edge at the output", total);
  return 0;
}
