// Sidetone latency: from the keyer's Sound(500) to the rising edge leaving
// the sound thread, plus what the sound card still has queued before it
// (the device's own latency), over many key-downs.
//
//   PULSE_SERVER=... sidetone_latency [--count N]
//
// Uses whatever sound device the station would use (PulseAudio, then ALSA).
// On PulseAudio the floor follows in the same run: a bare client of the
// simple API with a continuous stream (48 kHz mono S16, 20 ms
// target buffer, 4 ms blocks) that writes a 500 Hz tone or silence block
// after block as a flag says, with no envelope; measured the same way, from
// setting the flag to the first tone block written, plus the latency the
// server reports.
#include <pulse/error.h>
#include <pulse/simple.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench.h"
#include "platform/internal.h"

namespace {

void Report(const char* what, const std::vector<double>& v) {
  std::printf("%-40s n=%zu p50=%.2f p99=%.2f max=%.2f ms\n", what, v.size(), bench::Percentile(v, 50),
              bench::Percentile(v, 99), v.empty() ? 0.0 : *std::max_element(v.begin(), v.end()));
}

// The stream settings of platform/sound.cc.
constexpr int SampleRate = 48000;
constexpr int BlockFrames = SampleRate / 250;  // 4 ms
constexpr int BufferMicroseconds = 20000;

struct Latencies {
  std::vector<double> wake, total;
};

// Key-downs and key-ups at random intervals, in microseconds of now():
// keyDown(down, queued) starts a tone and returns the instant its edge was
// written, with what the device had queued then in queued; keyUp() ends it.
template <typename Down, typename Up>
Latencies Measure(int count, int64_t (*now)(), Down keyDown, Up keyUp) {
  std::mt19937 random(1);
  Latencies out;
  for (int i = 0; i < count; i++) {
    int64_t down = now();
    int64_t queued = 0;
    int64_t edge = keyDown(down, queued);
    out.wake.push_back(double(edge - down) / 1000.0);
    out.total.push_back(double(edge - down + std::max<int64_t>(queued, 0)) / 1000.0);
    std::this_thread::sleep_for(std::chrono::milliseconds(40 + random() % 40));
    keyUp();
    std::this_thread::sleep_for(std::chrono::milliseconds(40 + random() % 40));
  }
  return out;
}

int64_t FloorMicroseconds() { return bench::NowNanoseconds() / 1000; }

// The bare client; false with a reason when the server cannot be reached.
bool RunFloor(int count, Latencies& out, std::string& reason) {
  pa_sample_spec format{PA_SAMPLE_S16LE, SampleRate, 1};
  pa_buffer_attr attr{};
  attr.maxlength = static_cast<uint32_t>(-1);
  attr.tlength = static_cast<uint32_t>(pa_usec_to_bytes(BufferMicroseconds, &format));
  attr.prebuf = static_cast<uint32_t>(-1);
  attr.minreq = static_cast<uint32_t>(BlockFrames * 2);
  attr.fragsize = static_cast<uint32_t>(-1);
  int error = 0;
  pa_simple* stream =
      pa_simple_new(nullptr, "tonekey-floor", PA_STREAM_PLAYBACK, nullptr, "floor", &format, nullptr, &attr, &error);
  if (!stream) {
    reason = pa_strerror(error);
    return false;
  }
  std::atomic<bool> running{true}, wanted{false};
  std::atomic<int64_t> toneStart{-1}, latency{-1};
  std::thread writer([&] {
    int16_t block[BlockFrames];
    double phase = 0;
    bool on = false;
    while (running.load(std::memory_order_acquire)) {
      bool want = wanted.load(std::memory_order_acquire);
      if (want && !on) toneStart.store(FloorMicroseconds(), std::memory_order_release);
      on = want;
      for (int i = 0; i < BlockFrames; i++) {
        block[i] = on ? static_cast<int16_t>(std::lround(16383 * std::sin(phase))) : 0;
        phase += 2 * M_PI * 500 / SampleRate;
        if (phase > 2 * M_PI) phase -= 2 * M_PI;
      }
      if (pa_simple_write(stream, block, sizeof block, nullptr) < 0) break;
      pa_usec_t queued = pa_simple_get_latency(stream, nullptr);
      if (queued != static_cast<pa_usec_t>(-1)) latency.store(static_cast<int64_t>(queued));
    }
  });
  std::this_thread::sleep_for(std::chrono::seconds(3));  // as for the station: the null sink settles first
  out = Measure(
      count, FloorMicroseconds,
      [&](int64_t down, int64_t& queued) {
        wanted.store(true, std::memory_order_release);
        int64_t edge;
        while ((edge = toneStart.load(std::memory_order_acquire)) < down)
          std::this_thread::sleep_for(std::chrono::microseconds(100));
        queued = latency.load();
        return edge;
      },
      [&] { wanted.store(false, std::memory_order_release); });
  running.store(false);
  writer.join();
  pa_simple_free(stream);
  return true;
}

}  // namespace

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
  std::string device = platform::SoundDeviceName();
  std::printf("device: %s\n", device.c_str());
  std::this_thread::sleep_for(3s);  // a null sink settles on the short latency first
  Latencies station = Measure(
      count, platform::MicrosecondsSinceStart,
      [](int64_t down, int64_t& queued) {
        Sound(500);
        int64_t edge = -1;
        while ((edge = platform::LastToneStart()) < down) std::this_thread::sleep_for(100us);
        queued = platform::SoundOutputLatency();
        return edge;
      },
      [] { NoSound(); });
  platform::SoundStop();
  Report("key down -> edge written by sound thread", station.wake);
  Report("key down -> edge at the output", station.total);

  Latencies floor;
  std::string reason;
  if (device != "PulseAudio") {
    std::printf("floor: none (the bare client needs a PulseAudio server)\n");
    return 0;
  }
  if (!RunFloor(count, floor, reason)) {
    std::printf("floor: the bare client could not connect: %s\n", reason.c_str());
    return 1;
  }
  Report("floor: flag -> tone block written", floor.wake);
  Report("floor: flag -> tone block at the output", floor.total);
  bench::Summary("sidetone_written_p50", bench::Percentile(station.wake, 50), "floor",
                 bench::Percentile(floor.wake, 50), "ms");
  bench::Summary("sidetone_written_p99", bench::Percentile(station.wake, 99), "floor",
                 bench::Percentile(floor.wake, 99), "ms");
  bench::Summary("sidetone_output_p50", bench::Percentile(station.total, 50), "floor",
                 bench::Percentile(floor.total, 50), "ms");
  bench::Summary("sidetone_output_p99", bench::Percentile(station.total, 99), "floor",
                 bench::Percentile(floor.total, 99), "ms");
  return 0;
}
