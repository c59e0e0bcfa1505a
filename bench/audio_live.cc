// What receiving from audio costs live, and how late the decision is.
//
// CPU: the real tonekey in a pseudo-terminal (bench/pty.h) receiving on
// COM3 from a 48 kHz capture (`sim sim audio:file=FILE`, the file played in
// real time, looping: 20 WPM at +10 dB), beside the idle station on
// `sim sim sim` run at the same time over the same seconds, each as a
// percentage of one core from its threads' time on a CPU (goal: at most
// 2 %).
//
// Wake-ups: the times the station's threads were put on a CPU, a second,
// over the same seconds, beside the same station on the same file with
// TONEKEY_TICK=every (the tick's handler run on all 273 ticks a second).
//
// Delay: the tone detector fed the same kind of audio a millisecond at a
// time; for each edge of the keying (after the first second) the time from
// the edge to the decision's change, p50 and p99. Beside it the floor of a
// bare detector at the same pitch: the tone's amplitude over the last 5 ms
// (a one-bin DFT), against half the tone's known amplitude.
//
//   audio_live PATH_TO_TONEKEY [--seconds N]
#include <signal.h>
#include <unistd.h>

#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "audio/cw_audio.h"
#include "audio/tone_detector.h"
#include "bench/bench.h"
#include "bench/pty.h"
#include "platform/audio_file.h"
#include "sim/cw_generator.h"
#include "sim/recording.h"

namespace {

constexpr int Rate = 48000;

sim::Recording Keying(double seconds) {
  sim::Recording recording;
  sim::CwGenerator generator(9);
  sim::CwKeying keying;
  keying.wpm = 20;
  keying.variationPercent = 10;
  std::string error;
  generator.Silence(500, recording);
  while (recording.LengthNanoseconds() < static_cast<int64_t>(seconds * 1e9))
    generator.Key("CQ CQ DE QX2ABC QX2ABC K ", keying, recording, error);
  generator.Silence(500, recording);
  return recording;
}

// Milliseconds from each edge of the keying after the first second to the
// first change of decided (one entry a millisecond) the same way.
std::vector<double> Delays(const sim::Recording& keying, const std::string& decided) {
  std::vector<double> out;
  int64_t at = 0;
  for (const sim::Segment& s : keying.Segments()) {
    int64_t edge = at / 1000000;
    at += s.nanoseconds;
    if (edge < 1000 || static_cast<size_t>(edge) >= decided.size()) continue;
    char want = s.tone ? '#' : '.';
    size_t i = static_cast<size_t>(edge);
    while (i < decided.size() && decided[i] != want && i < static_cast<size_t>(edge) + 200) i++;
    out.push_back(static_cast<double>(i) - static_cast<double>(edge));
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  const char* binary = nullptr;
  double seconds = 30;
  for (int i = 1; i < argc; i++) {
    if (!std::strcmp(argv[i], "--seconds") && i + 1 < argc)
      seconds = std::atof(argv[++i]);
    else if (!binary)
      binary = argv[i];
  }
  char resolved[4096];
  if (!binary || seconds <= 0 || !realpath(binary, resolved)) {
    std::fprintf(stderr, "usage: audio_live PATH_TO_TONEKEY [--seconds N]\n");
    return 2;
  }
  char pattern[] = "/tmp/tonekey-audio-live-XXXXXX";
  if (!mkdtemp(pattern)) {
    std::perror("audio_live: mkdtemp");
    return 2;
  }
  std::string directory = pattern;

  // The delay, in process.
  sim::Recording keying = Keying(60);
  audio::CwAudioOptions options;
  options.rate = Rate;
  options.pitch = 700;
  options.snrDb = 10;
  options.level = audio::LevelWithHeadroom(Rate, 10);
  std::string decided, bare;
  {
    audio::CwAudio source(keying, options);
    audio::ToneDetector detector;
    std::string error;
    if (!detector.Start(Rate, 0, error)) {
      std::fprintf(stderr, "audio_live: %s\n", error.c_str());
      return 2;
    }
    detector.SetElementTicks(8);  // the synchro's sample period at 20 WPM
    const int window = Rate / 200, step = Rate / 1000;
    std::vector<float> all;
    float block[Rate / 1000];
    const double w = 2 * M_PI * options.pitch / Rate;
    while (int got = source.Next(block, step)) {
      detector.Process(block, got);
      decided += detector.Tone() ? '#' : '.';
      all.insert(all.end(), block, block + got);
      std::complex<double> sum = 0;
      for (size_t t = all.size() >= window ? all.size() - window : 0; t < all.size(); t++)
        sum += static_cast<double>(all[t]) * std::polar(1.0, -w * static_cast<double>(t));
      bare += 2 * std::abs(sum) / window > options.level / 2 ? '#' : '.';
    }
  }
  std::vector<double> delays = Delays(keying, decided), bareDelays = Delays(keying, bare);

  // The CPU, live.
  std::string file = directory + "/capture.wav", error;
  {
    audio::CwAudio source(keying, options);
    if (!platform::WriteAudioFile(file, Rate, false, [&](float* out, int count) { return source.Next(out, count); },
                                  error)) {
      std::fprintf(stderr, "audio_live: %s\n", error.c_str());
      return 2;
    }
  }
  bench::Terminal station, idle, every;
  if (!station.Start({resolved, "sim", "sim", "audio:file=" + file}, directory.c_str()) ||
      !idle.Start({resolved, "sim", "sim", "sim"}, directory.c_str()) ||
      !every.Start({resolved, "sim", "sim", "audio:file=" + file}, directory.c_str(), {"TONEKEY_TICK=every"})) {
    std::perror("audio_live: forkpty");
    return 2;
  }
  bool drawn = station.Pump(10, " *** HELP *** ") && idle.Pump(10, " *** HELP *** ") && every.Pump(10, " *** HELP *** ");
  if (!drawn) {
    std::fprintf(stderr, "audio_live: no screen within 10 s\n");
    kill(station.child, SIGTERM);
    kill(idle.child, SIGTERM);
    kill(every.child, SIGTERM);
    return 1;
  }
  for (bench::Terminal* t : {&station, &idle, &every}) t->Send("x");
  station.Pump(1.0);
  idle.Pump(0.1);
  every.Pump(0.1);
  std::string threads, idleThreads;
  int64_t before = bench::CpuNanoseconds(station.child, threads);
  int64_t idleBefore = bench::CpuNanoseconds(idle.child, idleThreads);
  int64_t wakeupsBefore = bench::Wakeups(station.child), everyWakeupsBefore = bench::Wakeups(every.child);
  double from = bench::Now();
  // Every terminal is read all along.
  while (bench::Now() - from < seconds) {
    station.Pump(0.05);
    idle.Pump(0.05);
    every.Pump(0.05);
  }
  double span = bench::Now() - from;
  int64_t after = bench::CpuNanoseconds(station.child, threads);
  int64_t idleAfter = bench::CpuNanoseconds(idle.child, idleThreads);
  double wakeups = static_cast<double>(bench::Wakeups(station.child) - wakeupsBefore) / span;
  double everyWakeups = static_cast<double>(bench::Wakeups(every.child) - everyWakeupsBefore) / span;
  // The INPUT frame shows the tone's pitch: the station heard the file.
  bool heard = false;
  for (int hz = 695; hz <= 705; hz++) heard = heard || station.output.find(std::to_string(hz) + " Hz") != std::string::npos;
  if (std::getenv("AUDIO_LIVE_DUMP")) std::fwrite(station.output.data(), 1, station.output.size(), stderr);
  for (bench::Terminal* t : {&station, &idle, &every}) {
    kill(t->child, SIGTERM);
    if (!t->WaitExit(5)) {
      kill(t->child, SIGKILL);
      t->WaitExit(5);
    }
  }
  double percent = 100.0 * static_cast<double>(after - before) / 1e9 / span;
  double idlePercent = 100.0 * static_cast<double>(idleAfter - idleBefore) / 1e9 / span;
  std::printf("live: %.1f s; station on audio:file= at %d Hz %.2f %% of a core (threads: %s)%s; idle on sim %.2f %%\n",
              span, Rate, percent, threads.c_str(), percent <= 2 ? "" : "  [goal <= 2 %: NOT met]", idlePercent);
  std::printf("  wake-ups: %.1f a second; with TONEKEY_TICK=every %.1f\n", wakeups, everyWakeups);
  std::printf("  the INPUT frame %s the pitch\n", heard ? "shows" : "does NOT show");
  std::printf("delay from a keyed edge to the decision, %zu edges: p50 %.0f ms, p99 %.0f ms; "
              "bare 5 ms detector: p50 %.0f ms, p99 %.0f ms\n",
              delays.size(), bench::Percentile(delays, 50), bench::Percentile(delays, 99),
              bench::Percentile(bareDelays, 50), bench::Percentile(bareDelays, 99));
  std::string command = "rm -rf '" + directory + "'";
  if (std::system(command.c_str()) != 0) std::fprintf(stderr, "audio_live: could not remove %s\n", directory.c_str());
  bench::Summary("audio_live_cpu", percent, "floor", idlePercent, "%-of-a-core");
  bench::Summary("audio_live_wakeups", wakeups, "peer", everyWakeups, "per-second");
  bench::Summary("audio_delay_p50", bench::Percentile(delays, 50), "floor", bench::Percentile(bareDelays, 50), "ms");
  bench::Summary("audio_delay_p99", bench::Percentile(delays, 99), "floor", bench::Percentile(bareDelays, 99), "ms");
  return percent <= 2 && heard ? 0 : 1;
}
