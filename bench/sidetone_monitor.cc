// The sidetone as the sink plays it: the monitor of a PulseAudio null sink
// recorded while the station keys, beside cwdaemon (sound through libcw)
// on the same server.
//
//   PULSE_SERVER=... sidetone_monitor --monitor SINK.monitor --server-pid PID
//                                     [--count N] [--cwdaemon PORT] [--tonekey PATH]
//
// At rest: the CPU of the station's sound (this process, its sound thread
// and the sound library's thread, with the stream asleep) and of the server,
// and this process's wake-ups a second, over 10 s; then the same for
// cwdaemon started here (`cwdaemon -n -d null -x p -p PORT`), with the
// station's stream still asleep.
//
// Timing: a recorder reads the monitor in 1 ms pieces and dates each sample
// by the arrival of its piece. Each trial rests 1.3 s (the stream goes to
// sleep after 1 s), then keys a letter of three elements of random lengths
// (40 to 120 ms, gaps alike, no whole number of any block). Reported: key
// line (the Sound call) to the first sound in the monitor, for the first
// element after the rest and for the ones while sending (the first sound
// is where the tone reaches a tenth of its own amplitude, found to a
// fraction of a sample: see FirstSoundAfter; the instant it reaches half
// is printed beside it); each sounded
// element's length at half amplitude against the key-down's (the null
// sink passes the samples through unchanged, so the lengths are measured
// to a few microseconds: see Envelope), and the underruns the server
// reported meanwhile. For cwdaemon, a datagram "E" to the first sound,
// after the same rest.
//
// With --tonekey PATH, the whole station as well: `tonekey --cwdaemon=PORT
// sim sim` (a free loopback port) in a pseudo-terminal of its own, its
// sidetone on the same server, a datagram "E" to it and the first sound in
// the monitor, after the same rest; its trials and cwdaemon's take turns.
#include <fcntl.h>
#include <netinet/in.h>
#include <pulse/error.h>
#include <pulse/simple.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench.h"
#include "bench/pty.h"
#include "platform/internal.h"
#include "platform/tone_writer.h"

extern char** environ;

namespace {

using namespace std::chrono_literals;
constexpr int Rate = 48000;
constexpr int Piece = Rate / 1000;
constexpr double Pitch = 500;  // the station's sidetone and cwdaemon's tone (-T 500)

// The monitor, recorded: samples and, for each piece, when it arrived.
struct Recorder {
  pa_simple* stream = nullptr;
  std::mutex lock;
  std::vector<int16_t> samples;
  std::vector<int64_t> arrived;  // nanoseconds, one per piece
  std::atomic<bool> running{true};
  std::thread thread;

  bool Start(const char* monitor, std::string& why) {
    pa_sample_spec format{PA_SAMPLE_S16LE, Rate, 1};
    pa_buffer_attr attr{};
    attr.maxlength = static_cast<uint32_t>(-1);
    attr.fragsize = Piece * 2;
    int error = 0;
    stream = pa_simple_new(nullptr, "sidetone-monitor", PA_STREAM_RECORD, monitor, "monitor", &format, nullptr,
                           &attr, &error);
    if (!stream) {
      why = pa_strerror(error);
      return false;
    }
    thread = std::thread([this] {
      int16_t piece[Piece];
      while (running.load() && pa_simple_read(stream, piece, sizeof piece, nullptr) >= 0) {
        int64_t now = bench::NowNanoseconds();
        std::lock_guard<std::mutex> hold(lock);
        samples.insert(samples.end(), piece, piece + Piece);
        arrived.push_back(now);
      }
    });
    return true;
  }
  void Stop() {
    running.store(false);
    if (thread.joinable()) thread.join();
    if (stream) pa_simple_free(stream);
  }
  // When sample i sounded (i may lie between samples).
  int64_t When(double i) {
    size_t whole = static_cast<size_t>(i);
    size_t p = whole / Piece;
    return arrived[p] - static_cast<int64_t>((static_cast<double>(Piece - 1 - whole % Piece) - (i - static_cast<double>(whole))) *
                                             1e9 / Rate);
  }
  // When the first tone at or after instant from reaches level (a share)
  // of its own steady amplitude; -1 for none yet. Every program's tone is
  // held to its own amplitude, so that a louder tone is not heard sooner.
  // The onset is found to a fraction of a sample: the tone's steady part
  // (15 to 35 ms after it began) is fitted with a sine at the pitch, and
  // the envelope is each sample over that sine, read where the sine is at
  // least half its peak (near its zeros the ratio says nothing). Both
  // tones come from an oscillator of constant phase under an envelope, so
  // the ramp's samples are the steady sine's, scaled.
  double FirstSoundAfter(int64_t from, double level) {
    std::lock_guard<std::mutex> hold(lock);
    size_t gate = 0;
    bool found = false;
    for (size_t p = 0; p < arrived.size() && !found; p++) {
      if (arrived[p] < from) continue;
      for (size_t i = p * Piece; i < (p + 1) * Piece; i++)
        if (std::abs(samples[i]) > 327 && When(static_cast<double>(i)) >= from) {
          gate = i;
          found = true;
          break;
        }
    }
    if (!found) return -1;
    const size_t fitFrom = gate + Rate * 15 / 1000, fitTo = gate + Rate * 35 / 1000;
    if (samples.size() < fitTo) return -1;  // not all there yet
    const double w = 2 * M_PI * Pitch / Rate;
    double a = 0, b = 0;  // the steady tone is a sin(wn) + b cos(wn), over whole periods
    for (size_t n = fitFrom; n < fitTo; n++) {
      a += samples[n] * std::sin(w * static_cast<double>(n));
      b += samples[n] * std::cos(w * static_cast<double>(n));
    }
    a *= 2.0 / static_cast<double>(fitTo - fitFrom);
    b *= 2.0 / static_cast<double>(fitTo - fitFrom);
    double peak = std::hypot(a, b);
    if (peak < 327) return -1;
    double lastAt = -1, lastLevel = 0;
    size_t begin = gate > Rate * 5 / 1000 ? gate - Rate * 5 / 1000 : 0;
    for (size_t n = begin; n < fitFrom; n++) {
      double steady = a * std::sin(w * static_cast<double>(n)) + b * std::cos(w * static_cast<double>(n));
      if (std::abs(steady) < peak / 2) continue;
      double share = samples[n] / steady;
      if (share >= level) {
        double at = lastAt < 0 ? static_cast<double>(n)
                               : lastAt + (level - lastLevel) / (share - lastLevel) * (static_cast<double>(n) - lastAt);
        return static_cast<double>(When(at));
      }
      lastAt = static_cast<double>(n);
      lastLevel = share;
    }
    return -1;
  }
};

// The tone's amplitude at pitch, sample by sample: the samples brought
// down to 0 Hz at the pitch (I/Q), then averaged over one period twice
// over (a triangle two periods wide, centred). One average alone leaves
// the image at twice the pitch in wherever the amplitude moves, a ripple
// that moves the half-amplitude point of a 5 ms ramp by up to 0.3 ms with
// the tone's phase; the second takes it out. The kernel is symmetric, so
// the half-amplitude point of a symmetric ramp stays where it is.
std::vector<double> Envelope(const std::vector<int16_t>& s, double hz) {
  size_t period = static_cast<size_t>(std::lround(Rate / hz));
  std::vector<double> i(s.size() + 1, 0), q(s.size() + 1, 0), out(s.size(), 0);
  for (size_t n = 0; n < s.size(); n++) {
    double w = 2 * M_PI * hz * static_cast<double>(n) / Rate;
    i[n + 1] = i[n] + s[n] * std::cos(w);
    q[n + 1] = q[n] + s[n] * std::sin(w);
  }
  if (s.size() < 2 * period + 1) return out;
  // The first average, over [n, n + period), then its prefix sums.
  size_t m = s.size() - period + 1;
  std::vector<double> i2(m + 1, 0), q2(m + 1, 0);
  for (size_t n = 0; n < m; n++) {
    i2[n + 1] = i2[n] + (i[n + period] - i[n]);
    q2[n + 1] = q2[n] + (q[n + period] - q[n]);
  }
  // The second: sample n is the centre of [n - period, n + period).
  for (size_t n = period; n + period < m; n++) {
    size_t a = n - period, b = n;
    double ii = i2[b] - i2[a], qq = q2[b] - q2[a];
    out[n] = 2 * std::hypot(ii, qq) / static_cast<double>(period * period) / 32767;
  }
  return out;
}

// Each sounded element's length at half amplitude (the tone's 0.5 of full
// scale) in the recording from sample from on, less the wanted one, in
// order; empty when the counts differ.
std::vector<double> LengthErrors(Recorder& recorder, const std::vector<double>& wantedMs, size_t from) {
  std::lock_guard<std::mutex> hold(recorder.lock);
  std::vector<int16_t> part(recorder.samples.begin() + static_cast<long>(from), recorder.samples.end());
  std::vector<double> env = Envelope(part, 500);
  std::vector<std::pair<double, double>> sounded;
  double start = -1;
  for (size_t n = 1; n < env.size(); n++) {
    bool was = env[n - 1] >= 0.25, is = env[n] >= 0.25;
    if (was == is) continue;
    double at = static_cast<double>(n - 1) + (0.25 - env[n - 1]) / (env[n] - env[n - 1]);
    if (is) start = at;
    else if (start >= 0) sounded.push_back({start, at}), start = -1;
  }
  std::vector<double> errors;
  if (sounded.size() != wantedMs.size()) {
    std::printf("sounded %zu elements for %zu\n", sounded.size(), wantedMs.size());
    return errors;
  }
  for (size_t k = 0; k < sounded.size(); k++) {
    double heard = (sounded[k].second - sounded[k].first) * 1000 / Rate;
    if (getenv("SIDETONE_MONITOR_EACH")) std::printf("element %zu: wanted %.3f sounded %.3f ms\n", k, wantedMs[k], heard);
    errors.push_back(heard - wantedMs[k]);
  }
  return errors;
}

struct Usage {
  double cpuSeconds = 0;
  long switches = 0;  // times a thread was put on a CPU, every thread
};

// Every thread's time on a CPU and the times it was put on one, from
// /proc/PID/task/*/schedstat.
Usage Read(pid_t pid) {
  Usage u;
  std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  if (DIR* d = opendir(tasks.c_str())) {
    while (dirent* e = readdir(d)) {
      if (e->d_name[0] == '.') continue;
      std::ifstream schedstat(tasks + "/" + e->d_name + "/schedstat");
      long long onCpu = 0, waited = 0, slices = 0;
      if (schedstat >> onCpu >> waited >> slices) {
        u.cpuSeconds += static_cast<double>(onCpu) / 1e9;
        u.switches += static_cast<long>(slices);
      }
    }
    closedir(d);
  }
  return u;
}

struct Rest {
  double cpu, serverCpu, wakeups;  // % of a core, % of a core, a second
};

// Over seconds of rest: pid's CPU and wake-ups and the server's CPU. The
// calling thread's own sleep counts as one wake-up.
Rest MeasureRest(pid_t pid, pid_t server, int seconds) {
  Usage a = Read(pid), sa = Read(server);
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  Usage b = Read(pid), sb = Read(server);
  return Rest{100 * (b.cpuSeconds - a.cpuSeconds) / seconds, 100 * (sb.cpuSeconds - sa.cpuSeconds) / seconds,
              static_cast<double>(b.switches - a.switches - (pid == getpid() ? 1 : 0)) / seconds};
}

void Report(const char* what, std::vector<double> v) {
  if (v.empty()) {
    std::printf("%-52s none\n", what);
    return;
  }
  double mean = 0, sq = 0;
  for (double x : v) mean += x;
  mean /= static_cast<double>(v.size());
  for (double x : v) sq += (x - mean) * (x - mean);
  std::printf("%-52s n=%zu p50=%.2f max=%.2f mean=%.3f sd=%.3f\n", what, v.size(), bench::Percentile(v, 50),
              *std::max_element(v.begin(), v.end()), mean, std::sqrt(sq / static_cast<double>(v.size())));
}

double StdDev(const std::vector<double>& v) {
  double mean = 0, sq = 0;
  for (double x : v) mean += x;
  mean /= static_cast<double>(v.size());
  for (double x : v) sq += (x - mean) * (x - mean);
  return std::sqrt(sq / static_cast<double>(v.size()));
}

// The station itself, keyed over the network, in a pseudo-terminal and a
// folder of its own (its settings there too).
struct Station {
  bench::Terminal terminal;
  std::string directory;
  int udp = -1;
  sockaddr_in to{};

  bool Start(const char* binary) {
    char pattern[] = "/tmp/tonekey-sidetone-XXXXXX";
    if (!mkdtemp(pattern)) return false;
    directory = pattern;
    int port = bench::FreeLoopbackPort();
    if (port == 0) return false;
    if (!terminal.Start({binary, "--cwdaemon=" + std::to_string(port), "sim", "sim"}, directory.c_str(),
                        {"XDG_CONFIG_HOME=" + directory}))
      return false;
    if (!terminal.Pump(10, " *** HELP *** ") && terminal.output.find("T O N E K E Y") == std::string::npos) {
      std::printf("the station drew no screen within 10 s\n");
      return false;
    }
    terminal.Send("x");  // closes the help; nothing in receive mode
    udp = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return udp >= 0;
  }
  void Send(const char* text) {
    sendto(udp, text, std::strlen(text), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
  }
  // Esc, y and no save.
  void Stop() {
    if (udp >= 0) close(udp);
    terminal.output.clear();
    terminal.Send("\033");
    terminal.Pump(3, "Do you really want to quit");
    terminal.Send("y");
    if (terminal.Pump(1, "Save changes")) terminal.Send("n");
    if (!terminal.WaitExit(10)) {
      kill(terminal.child, SIGTERM);
      terminal.WaitExit(5);
    }
    if (std::system(("rm -rf '" + directory + "'").c_str()) != 0) std::printf("%s not removed\n", directory.c_str());
  }
};

// The first sound: where a tone reaches a tenth of its own amplitude (20 dB
// under it); beside it, where it reaches half (the station's edge instant).
constexpr double Heard = 0.1, Half = 0.5;

// Waits up to a second for the first tone after from and returns, in
// milliseconds after from, where it reaches Heard and Half (-1 for none).
std::pair<double, double> AwaitSound(Recorder& recorder, int64_t from) {
  for (int i = 0; i < 200; i++) {
    double at = recorder.FirstSoundAfter(from, Heard);
    if (at < 0) {
      std::this_thread::sleep_for(5ms);
      continue;
    }
    double half = recorder.FirstSoundAfter(from, Half);
    return {(at - static_cast<double>(from)) / 1e6, half < 0 ? -1 : (half - static_cast<double>(from)) / 1e6};
  }
  return {-1, -1};
}

}  // namespace

int main(int argc, char** argv) {
  int count = 20, cwdaemonPort = 0;
  pid_t server = 0;
  const char* monitor = nullptr;
  const char* tonekey = nullptr;
  for (int i = 1; i < argc; i++) {
    if (!std::strcmp(argv[i], "--count") && i + 1 < argc) count = std::atoi(argv[++i]);
    else if (!std::strcmp(argv[i], "--monitor") && i + 1 < argc) monitor = argv[++i];
    else if (!std::strcmp(argv[i], "--server-pid") && i + 1 < argc) server = std::atoi(argv[++i]);
    else if (!std::strcmp(argv[i], "--cwdaemon") && i + 1 < argc) cwdaemonPort = std::atoi(argv[++i]);
    else if (!std::strcmp(argv[i], "--tonekey") && i + 1 < argc) tonekey = argv[++i];
    else {
      std::fprintf(stderr,
                   "usage: sidetone_monitor --monitor SOURCE --server-pid PID [--count N] [--cwdaemon PORT]"
                   " [--tonekey PATH]\n");
      return 2;
    }
  }
  if (!monitor || server <= 0) {
    std::fprintf(stderr, "sidetone_monitor: --monitor and --server-pid are needed\n");
    return 2;
  }
  platform::headless = true;
  platform::SoundStart();
  while (platform::SoundDeviceState() == 0) std::this_thread::sleep_for(10ms);
  if (platform::SoundDeviceName() != "PulseAudio") {
    std::printf("no PulseAudio server: %s", platform::SoundFailureReport().c_str());
    return 1;
  }
  // One tone, so that the stream has been awake once, then rest.
  Sound(500);
  std::this_thread::sleep_for(60ms);
  NoSound();
  while (platform::SoundStreamAwake()) std::this_thread::sleep_for(50ms);
  std::this_thread::sleep_for(1s);
  Rest station = MeasureRest(getpid(), server, 10);
  std::printf("at rest, station's sound: %.3f %% of a core, %.1f wake-ups/s; server %.3f %%\n", station.cpu,
              station.wakeups, station.serverCpu);

  // cwdaemon, started now: at rest beside the sleeping station (whose
  // stream costs the server nothing), before the recorder runs.
  pid_t cwdaemon = -1;
  int udp = -1;
  sockaddr_in to{};
  Rest cw{};
  if (cwdaemonPort > 0) {
    std::string port = std::to_string(cwdaemonPort);
    std::vector<std::string> args = {"cwdaemon", "-n", "-d", "null", "-x", "p", "-p", port, "-T", "500", "-s", "20",
                                     "-y", "n"};
    std::vector<char*> argv2;
    for (std::string& a : args) argv2.push_back(a.data());
    argv2.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    if (posix_spawnp(&cwdaemon, "cwdaemon", &actions, nullptr, argv2.data(), environ) != 0) cwdaemon = -1;
    posix_spawn_file_actions_destroy(&actions);
    if (cwdaemon > 0) {
      udp = socket(AF_INET, SOCK_DGRAM, 0);
      to.sin_family = AF_INET;
      to.sin_port = htons(static_cast<uint16_t>(cwdaemonPort));
      to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      std::this_thread::sleep_for(1s);
      // One letter first, so that libcw has opened its stream, then rest.
      sendto(udp, "E", 1, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
      std::this_thread::sleep_for(3s);
      cw = MeasureRest(cwdaemon, server, 10);
      std::printf("at rest, cwdaemon: %.3f %% of a core, %.1f wake-ups/s; server %.3f %%\n", cw.cpu, cw.wakeups,
                  cw.serverCpu);
      bench::Summary("sidetone_rest_cpu", station.cpu + station.serverCpu, "cwdaemon", cw.cpu + cw.serverCpu, "%");
      bench::Summary("sidetone_rest_wakeups", station.wakeups, "cwdaemon", cw.wakeups, "/s");
    } else {
      std::printf("cwdaemon cannot be started\n");
    }
  }

  // The whole station, at rest (after one letter, so that its stream has
  // been awake once) before the recorder runs.
  Station whole;
  bool wholeRuns = false;
  if (tonekey) {
    char* resolved = realpath(tonekey, nullptr);
    wholeRuns = resolved && whole.Start(resolved);
    std::free(resolved);
    if (wholeRuns) {
      whole.terminal.Pump(1);
      whole.Send("E");
      whole.terminal.Pump(3);
    } else {
      std::printf("the station (%s) cannot be started\n", tonekey);
    }
  }

  std::string why;
  Recorder recorder;
  if (!recorder.Start(monitor, why)) {
    std::printf("the monitor cannot be recorded: %s\n", why.c_str());
    return 1;
  }
  std::this_thread::sleep_for(3s);  // the null sink settles on a short latency first
  std::mt19937 random(7);
  std::uniform_int_distribution<int> length(40000, 120000);  // microseconds
  std::vector<double> afterRest, whileSending, afterRestHalf, whileSendingHalf, lengthError, keyLengths;
  std::vector<std::pair<int64_t, int64_t>> keyed;  // key-down, key-up, nanoseconds
  for (int t = 0; t < count; t++) {
    std::this_thread::sleep_for(1300ms);
    if (platform::SoundStreamAwake()) std::printf("trial %d: the stream was still awake after the rest\n", t);
    if (getenv("SIDETONE_MONITOR_EACH"))
      std::printf("trial %d: %lld underruns so far\n", t, static_cast<long long>(platform::SoundUnderruns()));
    for (int e = 0; e < 3; e++) {
      int64_t down = bench::NowNanoseconds();
      Sound(500);
      int64_t downLength = length(random);
      std::this_thread::sleep_until(std::chrono::steady_clock::time_point(std::chrono::nanoseconds(down)) +
                                    std::chrono::microseconds(downLength));
      int64_t up = bench::NowNanoseconds();
      NoSound();
      keyed.push_back({down, up});
      auto [heard, half] = AwaitSound(recorder, down);
      if (heard >= 0) {
        (e == 0 ? afterRest : whileSending).push_back(heard);
        if (half >= 0) (e == 0 ? afterRestHalf : whileSendingHalf).push_back(half);
      }
      std::this_thread::sleep_until(std::chrono::steady_clock::time_point(std::chrono::nanoseconds(up)) +
                                    std::chrono::microseconds(length(random)));
    }
  }
  std::this_thread::sleep_for(300ms);

  // Element lengths at half amplitude, matched to the key-downs in order.
  std::vector<double> keyMs;
  for (auto& k : keyed) keyMs.push_back(double(k.second - k.first) / 1e6);
  lengthError = LengthErrors(recorder, keyMs, 0);

  // The measurement's own floor: elements of known lengths, exact to the
  // sample, rendered beforehand and written by a bare client of the simple
  // API, measured the same way.
  std::vector<double> floorError;
  {
    size_t from;
    {
      std::lock_guard<std::mutex> hold(recorder.lock);
      from = recorder.samples.size();
    }
    platform::ToneWriter writer(Rate, Rate / 200);
    writer.SetGain(0.5);
    std::vector<double> lengths;
    double at = Rate * 0.5;
    std::vector<int16_t> all;
    for (int e = 0; e < 3 * count; e++) {
      double down = at, up = down + length(random) * (Rate / 1e6);
      writer.Edge(down, 500);
      writer.Edge(up, 0);
      lengths.push_back((up - down) * 1000 / Rate);
      at = up + length(random) * (Rate / 1e6);
      size_t done = all.size();
      all.resize(static_cast<size_t>(up));
      writer.Render(all.data() + done, all.size() - done);
    }
    size_t end = all.size();
    all.resize(end + Rate / 2);
    writer.Render(all.data() + end, all.size() - end);
    pa_sample_spec format{PA_SAMPLE_S16LE, Rate, 1};
    int error = 0;
    pa_simple* play = pa_simple_new(nullptr, "sidetone-floor", PA_STREAM_PLAYBACK, nullptr, "floor", &format, nullptr,
                                    nullptr, &error);
    if (play) {
      for (size_t i = 0; i < all.size(); i += Piece * 4)
        pa_simple_write(play, all.data() + i, std::min<size_t>(Piece * 4, all.size() - i) * 2, nullptr);
      pa_simple_drain(play, nullptr);
      pa_simple_free(play);
      std::this_thread::sleep_for(300ms);
      floorError = LengthErrors(recorder, lengths, from);
    }
  }
  std::printf("station: %lld underruns while keying; written %.1f ms ahead at the end\n",
              static_cast<long long>(platform::SoundUnderruns()), static_cast<double>(platform::SoundWriteAhead()) / 1000);
  Report("station: key line -> first sound, after a rest (ms)", afterRest);
  Report("station: key line -> first sound, while sending (ms)", whileSending);
  Report("station: key line -> half amplitude, after a rest (ms)", afterRestHalf);
  Report("station: key line -> half amplitude, while sending (ms)", whileSendingHalf);
  Report("station: sounded length - key-down length (ms)", lengthError);
  Report("floor: sounded length - rendered length (ms)", floorError);

  // Datagrams after a rest, to cwdaemon and to the station by turns; the
  // station's terminal is read meanwhile.
  std::vector<double> peer, net, peerHalf, netHalf;
  auto rest = [&] {
    if (wholeRuns) whole.terminal.Pump(1.3);
    else std::this_thread::sleep_for(1300ms);
  };
  if (cwdaemon > 0 || wholeRuns) {
    for (int t = 0; t < count; t++) {
      if (cwdaemon > 0) {
        rest();
        int64_t sent = bench::NowNanoseconds();
        sendto(udp, "E", 1, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
        auto [heard, half] = AwaitSound(recorder, sent);
        if (heard >= 0) peer.push_back(heard);
        if (half >= 0) peerHalf.push_back(half);
      }
      if (wholeRuns) {
        rest();
        int64_t sent = bench::NowNanoseconds();
        whole.Send("E");
        auto [heard, half] = AwaitSound(recorder, sent);
        if (heard >= 0) net.push_back(heard);
        if (half >= 0) netHalf.push_back(half);
        else std::printf("trial %d: no sound from the station\n", t);
      }
    }
  }
  if (cwdaemon > 0) {
    close(udp);
    kill(cwdaemon, SIGTERM);
    waitpid(cwdaemon, nullptr, 0);
    Report("cwdaemon: datagram -> first sound, after a rest (ms)", peer);
    Report("cwdaemon: datagram -> half amplitude, after a rest (ms)", peerHalf);
  }
  if (wholeRuns) {
    whole.terminal.Pump(0.5);
    whole.Stop();
    Report("tonekey --cwdaemon: datagram -> first sound, after a rest (ms)", net);
    Report("tonekey --cwdaemon: datagram -> half amplitude, after a rest (ms)", netHalf);
  }
  recorder.Stop();
  platform::SoundStop();
  if (!afterRest.empty() && !peer.empty())
    bench::Summary("sidetone_first_sound_p50", bench::Percentile(afterRest, 50), "cwdaemon",
                   bench::Percentile(peer, 50), "ms");
  if (!net.empty() && !peer.empty()) {
    bench::Summary("sidetone_net_first_sound_p50", bench::Percentile(net, 50), "cwdaemon", bench::Percentile(peer, 50),
                   "ms");
    bench::Summary("sidetone_net_first_sound_max", *std::max_element(net.begin(), net.end()), "cwdaemon",
                   *std::max_element(peer.begin(), peer.end()), "ms");
  }
  if (!lengthError.empty() && !floorError.empty()) {
    bench::Summary("sidetone_length_sd", StdDev(lengthError), "floor", StdDev(floorError), "ms");
    auto mean = [](const std::vector<double>& v) {
      double sum = 0;
      for (double x : v) sum += x;
      return sum / static_cast<double>(v.size());
    };
    bench::Summary("sidetone_length_mean_error", mean(lengthError), "floor", mean(floorError), "ms");
  }
  return 0;
}
