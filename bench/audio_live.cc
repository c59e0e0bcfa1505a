// What receiving from audio costs live, and how late the decision is.
//
// CPU: the real tonekey in a pseudo-terminal (bench/pty.h) receiving on
// COM3 from a 48 kHz capture (`sim sim audio:file=FILE`, the file played in
// real time, looping: 20 WPM at +10 dB), beside the idle station on
// `sim sim sim` run at the same time over the same seconds, each as a
// percentage of one core from its threads' time on a CPU (goal: at most
// 1 %: the detector and the audio decoder).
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
// Copy delay: the audio port's path, the detector's blocks fed to the audio
// decoder a capture block (80 ms) at a time as the tick feeds them when
// the capture thread wakes it; for each character after the first second,
// the time from its last keyed edge (the end of its last mark) to the end
// of the capture block in which the decoder told it, in word gaps (seven
// dots) of the speed sent (goal: at most 1.5). Between capture blocks the
// tick's planned sleep (to the readout's refresh) is longer than the
// screen's hold of 100 ms, and a tick that sleeps past the hold hands what
// it drew to the drawer first, so the character is on the screen then; the
// hold itself, the most a change can wait, is shown added beside it.
//
//   audio_live PATH_TO_TONEKEY [--seconds N]
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "audio/cw_audio.h"
#include "audio/tone_detector.h"
#include "bench/bench.h"
#include "bench/pty.h"
#include "core/receive_events.h"
#include "platform/audio_file.h"
#include "receiver/audio_decoder.h"
#include "sim/cw_generator.h"
#include "sim/recording.h"

namespace {

constexpr int Rate = 48000;
constexpr double Wpm = 20;
// The capture thread's block, and the most the screen holds a change back.
constexpr int CaptureBlockMilliseconds = 80;
constexpr double ScreenHoldSeconds = 0.1;  // at most

const char KeyedText[] = "CQ CQ DE QX2ABC QX2ABC K ";

sim::Recording Keying(double seconds) {
  sim::Recording recording;
  sim::CwGenerator generator(9);
  sim::CwKeying keying;
  keying.wpm = Wpm;
  keying.variationPercent = 10;
  std::string error;
  generator.Silence(500, recording);
  while (recording.LengthNanoseconds() < static_cast<int64_t>(seconds * 1e9))
    generator.Key(KeyedText, keying, recording, error);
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

// Where each character of the keying ends: the end of its last mark, the
// mark before each gap longer than two dots, seconds from the start.
std::vector<double> CharacterEnds(const sim::Recording& keying) {
  std::vector<double> ends;
  const int64_t twoDots = static_cast<int64_t>(2 * 1.2 / Wpm * 1e9);
  int64_t at = 0;
  bool marked = false;
  for (const sim::Segment& s : keying.Segments()) {
    if (!s.tone && marked && s.nanoseconds > twoDots) {
      ends.push_back(static_cast<double>(at) / 1e9);
      marked = false;
    }
    marked = marked || s.tone;
    at += s.nanoseconds;
  }
  return ends;
}

// The instant (seconds of audio heard) each character was told, and its
// text.
class Told final : public ReceiveEvents {
 public:
  void CharacterDecoded(MorseCode, const BoundedText<3>& text) override {
    if (text.Empty()) return;
    at.push_back(now);
    texts.emplace_back(reinterpret_cast<const char*>(text.chars), text.length);
  }
  std::vector<double> at;
  std::vector<std::string> texts;
  double now = 0;
};

// The pairs (sent, told) of a longest common subsequence of the two lists
// of characters: those copied, a character lost or added left out.
std::vector<std::pair<size_t, size_t>> Matched(const std::vector<std::string>& sent,
                                               const std::vector<std::string>& told) {
  const size_t n = sent.size(), m = told.size();
  std::vector<std::vector<int>> longest(n + 1, std::vector<int>(m + 1, 0));
  for (size_t i = n; i-- > 0;)
    for (size_t j = m; j-- > 0;)
      longest[i][j] = sent[i] == told[j] ? longest[i + 1][j + 1] + 1 : std::max(longest[i + 1][j], longest[i][j + 1]);
  std::vector<std::pair<size_t, size_t>> pairs;
  for (size_t i = 0, j = 0; i < n && j < m;) {
    if (sent[i] == told[j]) {
      pairs.emplace_back(i++, j++);
    } else if (longest[i + 1][j] >= longest[i][j + 1]) {
      i++;
    } else {
      j++;
    }
  }
  return pairs;
}

// Seconds from each character's end (after the first second) to its
// being told by the decoder fed as the audio port feeds it. The characters told are matched to those sent by their
// text; those lost or added have no delay, and are counted.
std::vector<double> CopyDelays(const sim::Recording& keying, const audio::CwAudioOptions& options, size_t& told,
                               size_t& sent, size_t& matched, double& held) {
  audio::CwAudio source(keying, options);
  audio::ToneDetector detector;
  std::string error;
  detector.Start(Rate, 0, error);
  AudioDecoder decoder;
  decoder.Start(detector.SecondsPerBlock());
  Told heard;
  decoder.Listen(&heard);
  std::vector<AudioBlock> blocks;
  blocks.reserve(1024);
  detector.SetBlockSink([](void* into, const AudioBlock& b) { static_cast<std::vector<AudioBlock>*>(into)->push_back(b); },
                        &blocks);
  std::vector<float> block(Rate * CaptureBlockMilliseconds / 1000);
  int64_t frames = 0;
  while (int got = source.Next(block.data(), static_cast<int>(block.size()))) {
    detector.Process(block.data(), got);
    frames += got;
    heard.now = static_cast<double>(frames) / Rate;
    decoder.Feed(blocks.data(), static_cast<int>(blocks.size()));
    blocks.clear();
  }
  decoder.Finish();
  held = decoder.DecisionDelaySeconds();
  const std::vector<double> ends = CharacterEnds(keying);
  std::vector<std::string> characters;
  for (const char* c = KeyedText; *c; c++)
    if (*c != ' ') characters.emplace_back(1, *c);
  std::vector<std::string> sentTexts;
  for (size_t i = 0; i < ends.size(); i++) sentTexts.push_back(characters[i % characters.size()]);
  const std::vector<std::pair<size_t, size_t>> pairs = Matched(sentTexts, heard.texts);
  told = heard.at.size();
  sent = ends.size();
  matched = pairs.size();
  std::vector<double> delays;
  for (const auto& [i, j] : pairs)
    if (ends[i] >= 1) delays.push_back(heard.at[j] - ends[i]);
  return delays;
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
  size_t told = 0, sent = 0, matched = 0;
  double held = 0;
  const std::vector<double> copyDelays = CopyDelays(keying, options, told, sent, matched, held);
  const double wordGap = 7 * 1.2 / Wpm;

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
  bench::Terminal receiving, idle, every;
  if (!receiving.Start({resolved, "sim", "sim", "audio:file=" + file}, directory.c_str()) ||
      !idle.Start({resolved, "sim", "sim", "sim"}, directory.c_str()) ||
      !every.Start({resolved, "sim", "sim", "audio:file=" + file}, directory.c_str(), {"TONEKEY_TICK=every"})) {
    std::perror("audio_live: forkpty");
    return 2;
  }
  bool drawn = receiving.Pump(10, " *** HELP *** ") && idle.Pump(10, " *** HELP *** ") && every.Pump(10, " *** HELP *** ");
  if (!drawn) {
    std::fprintf(stderr, "audio_live: no screen within 10 s\n");
    kill(receiving.child, SIGTERM);
    kill(idle.child, SIGTERM);
    kill(every.child, SIGTERM);
    return 1;
  }
  for (bench::Terminal* t : {&receiving, &idle, &every}) t->Send("x");
  receiving.Pump(1.0);
  idle.Pump(0.1);
  every.Pump(0.1);
  std::string threads, idleThreads;
  int64_t before = bench::CpuNanoseconds(receiving.child, threads);
  int64_t idleBefore = bench::CpuNanoseconds(idle.child, idleThreads);
  int64_t wakeupsBefore = bench::Wakeups(receiving.child), everyWakeupsBefore = bench::Wakeups(every.child);
  double from = bench::Now();
  // Every terminal is read all along.
  while (bench::Now() - from < seconds) {
    receiving.Pump(0.05);
    idle.Pump(0.05);
    every.Pump(0.05);
  }
  double span = bench::Now() - from;
  int64_t after = bench::CpuNanoseconds(receiving.child, threads);
  int64_t idleAfter = bench::CpuNanoseconds(idle.child, idleThreads);
  double wakeups = static_cast<double>(bench::Wakeups(receiving.child) - wakeupsBefore) / span;
  double everyWakeups = static_cast<double>(bench::Wakeups(every.child) - everyWakeupsBefore) / span;
  // The INPUT frame shows the tone's pitch: the station heard the file.
  bool heard = false;
  for (int hz = 695; hz <= 705; hz++) heard = heard || receiving.output.find(std::to_string(hz) + " Hz") != std::string::npos;
  if (std::getenv("AUDIO_LIVE_DUMP")) std::fwrite(receiving.output.data(), 1, receiving.output.size(), stderr);
  for (bench::Terminal* t : {&receiving, &idle, &every}) {
    kill(t->child, SIGTERM);
    if (!t->WaitExit(5)) {
      kill(t->child, SIGKILL);
      t->WaitExit(5);
    }
  }
  double percent = 100.0 * static_cast<double>(after - before) / 1e9 / span;
  double idlePercent = 100.0 * static_cast<double>(idleAfter - idleBefore) / 1e9 / span;
  std::printf("live: %.1f s; station on audio:file= at %d Hz %.2f %% of a core (threads: %s)%s; idle on sim %.2f %%\n",
              span, Rate, percent, threads.c_str(), percent <= 1 ? "" : "  [goal <= 1 %: NOT met]", idlePercent);
  std::printf("  wake-ups: %.1f a second; with TONEKEY_TICK=every %.1f\n", wakeups, everyWakeups);
  std::printf("  the INPUT frame %s the pitch\n", heard ? "shows" : "does NOT show");
  std::printf("delay from a keyed edge to the decision, %zu edges: p50 %.0f ms, p99 %.0f ms; "
              "bare 5 ms detector: p50 %.0f ms, p99 %.0f ms\n",
              delays.size(), bench::Percentile(delays, 50), bench::Percentile(delays, 99),
              bench::Percentile(bareDelays, 50), bench::Percentile(bareDelays, 99));
  const double copyP50 = bench::Percentile(copyDelays, 50), copyP99 = bench::Percentile(copyDelays, 99);
  std::printf("keyed edge to character on screen, %zu characters (%zu told for %zu sent, %zu copied): p50 %.0f ms, p99 %.0f ms, "
              "%.2f word gaps at %.0f WPM (%.2f with the screen's longest hold; the decoder holds a decision up to %.0f ms)%s\n",
              copyDelays.size(), told, sent, matched, copyP50 * 1000, copyP99 * 1000, copyP99 / wordGap, Wpm,
              (copyP99 + ScreenHoldSeconds) / wordGap, held * 1000,
              copyP99 <= 1.5 * wordGap ? "" : "  [goal <= 1.5 word gaps: NOT met]");
  std::string command = "rm -rf '" + directory + "'";
  if (std::system(command.c_str()) != 0) std::fprintf(stderr, "audio_live: could not remove %s\n", directory.c_str());
  bench::Summary("audio_live_cpu", percent, "floor", idlePercent, "%-of-a-core");
  bench::Summary("audio_live_wakeups", wakeups, "peer", everyWakeups, "per-second");
  bench::Summary("audio_delay_p50", bench::Percentile(delays, 50), "floor", bench::Percentile(bareDelays, 50), "ms");
  bench::Summary("audio_delay_p99", bench::Percentile(delays, 99), "floor", bench::Percentile(bareDelays, 99), "ms");
  bench::Summary("audio_copy_delay_p50", copyP50 / wordGap, "floor", 0, "word-gaps");
  bench::Summary("audio_copy_delay_p99", copyP99 / wordGap, "floor", 0, "word-gaps");
  return percent <= 1 && heard && copyP99 <= 1.5 * wordGap ? 0 : 1;
}
