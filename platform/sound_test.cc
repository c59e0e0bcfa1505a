// The sidetone on a real sound server: a PulseAudio daemon with a null
// sink, started here, whose monitor is recorded while the keyer sends; and
// the silent fallback with no sound device at all.
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <fcntl.h>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/internal.h"
#include "platform/sound_libraries.h"
#include "tests/keyline_trace.h"
#include "transmitter/keyer.h"

extern char** environ;

namespace {

using namespace std::chrono_literals;

// Starts a program in a process group of its own, standard output to a
// file.
pid_t Spawn(const std::vector<std::string>& args, const std::string& output) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attributes, 0);
  pid_t pid = -1;
  if (posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  return pid;
}

// Ends a process group started by Spawn.
void Stop(pid_t pid) {
  if (pid <= 0) return;
  kill(-pid, SIGTERM);
  for (int i = 0; i < 100; i++) {
    if (waitpid(pid, nullptr, WNOHANG) == pid) return;
    std::this_thread::sleep_for(20ms);
  }
  kill(-pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (condition()) return true;
    std::this_thread::sleep_for(10ms);
  }
  return condition();
}

// Amplitude (0..1 of full scale) of the component at hz in samples[from..from+n).
double ToneAmplitude(const std::vector<int16_t>& samples, size_t from, size_t n, double hz, double rate) {
  double w = 2 * M_PI * hz / rate, c = 2 * std::cos(w), s1 = 0, s2 = 0;
  for (size_t i = from; i < from + n; i++) {
    double s0 = samples[i] / 32768.0 + c * s1 - s2;
    s2 = s1;
    s1 = s0;
  }
  double power = s1 * s1 + s2 * s2 - c * s1 * s2;
  return 2 * std::sqrt(std::max(power, 0.0)) / static_cast<double>(n);
}

class SoundServer : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/tonekey-sound-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir = pattern;
    setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
    setenv("HOME", dir.c_str(), 1);
    std::string socket = dir + "/native";
    server = StartServer();
    if (server <= 0) GTEST_SKIP() << "pulseaudio cannot be started";
    struct stat st;
    if (!WaitFor([&] { return stat(socket.c_str(), &st) == 0; }, 5000ms))
      GTEST_SKIP() << "the pulseaudio server did not come up";
    setenv("PULSE_SERVER", ("unix:" + socket).c_str(), 1);
  }
  pid_t StartServer() {
    return Spawn({"pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--disallow-exit",
                  "--use-pid-file=no", "-L", "module-null-sink sink_name=tonekey_test rate=8000 channels=1", "-L",
                  "module-native-protocol-unix socket=" + dir + "/native auth-anonymous=1"},
                 "/dev/null");
  }
  void TearDown() override {
    platform::SoundStop();
    Stop(recorder);
    Stop(server);
    unsetenv("PULSE_SERVER");
    if (!getenv("TONEKEY_KEEP_SOUND")) {
      EXPECT_EQ(std::system(("rm -rf " + dir).c_str()), 0);
    }
  }
  std::string dir;
  pid_t server = -1, recorder = -1;
};

TEST_F(SoundServer, ToneFollowsTheKeyLine) {
  std::string recording = dir + "/monitor.raw";
  // parec writes a regular file only in large pieces; through a pipe it
  // passes the stream on as it comes.
  recorder = Spawn({"sh", "-c",
                    "parec -d tonekey_test.monitor --format=s16le --rate=8000 --channels=1 --latency-msec=10 | cat"},
                   recording);
  if (recorder <= 0) GTEST_SKIP() << "parec cannot be started";
  StartTransmitterStation({"sim", "sim"});
  platform::SoundStart();
  ASSERT_TRUE(WaitFor([] { return platform::SoundDeviceState() != 0; }, 5000ms));
  ASSERT_EQ(platform::SoundDeviceName(), "PulseAudio");
  // The null sink runs its first two seconds in one block before it takes
  // up the stream's short latency; a real card does not.
  std::this_thread::sleep_for(2500ms);

  // Two dashes at speed 20 (120 ticks, 439 ms) with a letter gap (123
  // ticks, 450 ms), the ticks run at their real rate.
  station.operatingMode = ModeTransmit;
  station.txSpeed = 20;
  SetSpeedTiming();
  station.txQueue.Assign("TT");
  auto start = std::chrono::steady_clock::now();
  for (long k = 1; !station.txQueue.Empty(); k++) {
    RunTicks(1);
    std::this_thread::sleep_until(start + std::chrono::nanoseconds(k * TimerDivisor * 1000000000LL / TimerClock));
  }
  std::this_thread::sleep_for(600ms);
  platform::SoundStop();
  StopHeadless();
  Stop(recorder);
  recorder = -1;

  std::ifstream in(recording, std::ios::binary);
  std::vector<int16_t> samples;
  int16_t s;
  while (in.read(reinterpret_cast<char*>(&s), 2)) samples.push_back(s);
  ASSERT_GT(samples.size(), 4000u) << "the recording is too short";
  // 10 ms windows: tone or silence.
  const size_t window = 80;
  std::string on;
  double peak500 = 0, peak700 = 0;
  for (size_t i = 0; i + window <= samples.size(); i += window) {
    double a = ToneAmplitude(samples, i, window, 500, 8000);
    peak500 = std::max(peak500, a);
    peak700 = std::max(peak700, ToneAmplitude(samples, i, window, 700, 8000) );
    on += a > 0.1 ? '#' : '.';
  }
  // Runs of tone and silence after the first tone.
  std::vector<int> runs;
  size_t first = on.find('#');
  ASSERT_NE(first, std::string::npos) << "no 500 Hz tone recorded";
  size_t i = first;
  while (i < on.size()) {
    size_t j = i;
    while (j < on.size() && on[j] == on[i]) j++;
    runs.push_back(static_cast<int>(j - i) * 10);
    i = j;
  }
  ASSERT_GE(runs.size(), 3u) << on;
  EXPECT_NEAR(runs[0], 439, 40) << on;
  EXPECT_NEAR(runs[1], 450, 40) << on;
  EXPECT_NEAR(runs[2], 439, 40) << on;
  if (runs.size() > 3) {
    EXPECT_GT(runs[3], 300) << "tone after the key line went up: " << on;
  }
  EXPECT_GT(peak500, 0.3);

  // Click-free edges: the tone's envelope takes two milliseconds or more to
  // rise and to fall from 10 % to 90 % (the 5 ms ramp takes about 3; a
  // switched tone, read through this 2 ms peak window, takes up to half a
  // period of the tone, 1 ms).
  auto envelope = [&](size_t at) {
    int m = 0;
    for (size_t k = at; k < at + 16 && k < samples.size(); k++) m = std::max(m, std::abs(int(samples[k])));
    return m / 32768.0;
  };
  // The second dash's: the first comes as the stream wakes, and the null
  // sink, which had rendered far ahead while it slept, rewinds for it; its
  // monitor may then show the start of the tone cut.
  double full = peak500;
  size_t second = first + static_cast<size_t>(runs[0] + runs[1]) / 10;
  size_t rise = second * window > 160 ? second * window - 160 : 0;
  while (rise < samples.size() && envelope(rise) < 0.1 * full) rise++;
  size_t risen = rise;
  while (risen < samples.size() && envelope(risen) < 0.9 * full) risen++;
  EXPECT_GE(risen - rise, 16u) << "rising edge of " << risen - rise << " samples at 8 kHz";
  // The fall is looked for from past the dash's end backwards: a machine so
  // loaded that the server runs short for a moment dips the tone inside the
  // dash, and that dip is no edge.
  size_t end = std::min((second + static_cast<size_t>(runs[2]) / 10 + 2) * window, samples.size() - 1);
  size_t fall = end;
  while (fall > risen && envelope(fall) <= 0.9 * full) fall--;
  fall++;
  size_t fallen = fall;
  while (fallen < samples.size() && envelope(fallen) > 0.1 * full) fallen++;
  EXPECT_GE(fallen - fall, 16u) << "falling edge of " << fallen - fall << " samples at 8 kHz";
  std::printf("edges at 8 kHz: rise %zu samples, fall %zu samples\n", risen - rise, fallen - fall);
  EXPECT_LT(peak700, peak500 / 2);
}

// The volume scales the tone on the card: a dash at full volume, one at
// 40 %, and one at 0, which is silent.
TEST_F(SoundServer, VolumeScalesTheTone) {
  std::string recording = dir + "/monitor.raw";
  recorder = Spawn({"sh", "-c",
                    "parec -d tonekey_test.monitor --format=s16le --rate=8000 --channels=1 --latency-msec=10 | cat"},
                   recording);
  if (recorder <= 0) GTEST_SKIP() << "parec cannot be started";
  StartTransmitterStation({"sim", "sim"});
  platform::SoundStart();
  ASSERT_TRUE(WaitFor([] { return platform::SoundDeviceState() != 0; }, 5000ms));
  ASSERT_EQ(platform::SoundDeviceName(), "PulseAudio");
  std::this_thread::sleep_for(2500ms);
  station.operatingMode = ModeTransmit;
  station.txSpeed = 20;
  SetSpeedTiming();
  for (int volume : {100, 40, 0}) {
    SoundVolume(volume);
    station.txQueue.Assign("T");
    auto start = std::chrono::steady_clock::now();
    for (long k = 1; !station.txQueue.Empty(); k++) {
      RunTicks(1);
      std::this_thread::sleep_until(start + std::chrono::nanoseconds(k * TimerDivisor * 1000000000LL / TimerClock));
    }
    std::this_thread::sleep_for(300ms);
  }
  platform::SoundStop();
  SoundVolume(100);
  StopHeadless();
  Stop(recorder);
  recorder = -1;

  std::ifstream in(recording, std::ios::binary);
  std::vector<int16_t> samples;
  int16_t s;
  while (in.read(reinterpret_cast<char*>(&s), 2)) samples.push_back(s);
  // The peak of each run of 10 ms windows with tone in them.
  const size_t window = 80;
  std::vector<double> amplitudes;
  for (size_t i = 0; i + window <= samples.size(); i += window)
    amplitudes.push_back(ToneAmplitude(samples, i, window, 500, 8000));
  // The peak of each run of tone; a dip of less than 50 ms inside a tone
  // (the null sink rewinding as the stream wakes) does not end it.
  std::vector<double> peaks;
  int quiet = 5;  // windows without tone since the last with it
  for (double a : amplitudes) {
    if (a > 0.05) {
      if (quiet >= 5) peaks.push_back(0);
      peaks.back() = std::max(peaks.back(), a);
      quiet = 0;
    } else {
      quiet++;
    }
  }
  ASSERT_EQ(peaks.size(), 2u) << "two tones heard, the silent one not";
  EXPECT_GT(peaks[0], 0.3);
  EXPECT_NEAR(peaks[1] / peaks[0], 0.4, 0.05);
}

// What the server says of the station's stream: "yes" while corked, "no"
// while playing, "" when there is none.
std::string Corked() {
  FILE* list = popen("pactl list sink-inputs 2>/dev/null", "r");
  if (!list) return "";
  char line[512];
  std::string corked;
  while (std::fgets(line, sizeof line, list)) {
    std::string text = line;
    size_t at = text.find("Corked: ");
    if (at != std::string::npos) corked = text.substr(at + 8, text.find_first_of("\n", at) - at - 8);
  }
  pclose(list);
  return corked;
}

// At rest the stream is corked and nothing is written; a key-down wakes it
// and its tone reaches the sink's monitor promptly; a second after the key
// goes up, it sleeps again.
TEST_F(SoundServer, TheStreamSleepsAtRest) {
  std::string why;
  const platform::PulseLibrary* pulse = platform::Pulse(why);
  ASSERT_NE(pulse, nullptr) << why;
  pa_sample_spec format{PA_SAMPLE_S16LE, 8000, 1};
  pa_buffer_attr attr{};
  attr.maxlength = static_cast<uint32_t>(-1);
  attr.fragsize = 16;  // 1 ms
  int error = 0;
  pa_simple* monitor = pulse->simpleNew(nullptr, "tonekey-test", PA_STREAM_RECORD, "tonekey_test.monitor", "monitor",
                                        &format, nullptr, &attr, &error);
  ASSERT_NE(monitor, nullptr) << pulse->strError(error);
  int16_t piece[8];
  auto loudest = [&] {
    if (pulse->simpleRead(monitor, piece, sizeof piece, nullptr) < 0) return -1;
    int m = 0;
    for (int16_t x : piece) m = std::max(m, std::abs(int(x)));
    return m;
  };

  platform::SoundStart();
  ASSERT_TRUE(WaitFor([] { return platform::SoundDeviceState() != 0; }, 5000ms));
  ASSERT_EQ(platform::SoundDeviceName(), "PulseAudio");
  auto still = [&](const char* when) {
    int64_t written = platform::SoundFramesWritten();
    EXPECT_TRUE(WaitFor([] { return Corked() == "yes"; }, 2000ms)) << when << ": the stream is not corked";
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(platform::SoundFramesWritten(), written) << when << ": samples were written at rest";
    EXPECT_FALSE(platform::SoundStreamAwake()) << when;
  };
  still("before the first key-down");

  // Three key-downs, each after a rest long enough for the stream to sleep.
  std::vector<double> latencies;
  for (int trial = 0; trial < 3; trial++) {
    // The monitor has been recording silence; read it up to now (a second
    // of it at most), then key down.
    auto caughtUp = std::chrono::steady_clock::now() + 1000ms;
    while (std::chrono::steady_clock::now() < caughtUp) ASSERT_GE(loudest(), 0);
    auto down = std::chrono::steady_clock::now();
    Sound(500);
    bool heard = false;
    for (int i = 0; i < 2000 && !heard; i++) heard = loudest() > 3000;
    auto latency = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - down);
    ASSERT_TRUE(heard) << "no tone in the monitor after the key-down";
    latencies.push_back(static_cast<double>(latency.count()) / 1000);
    std::printf("key-down to the first tone in the monitor: %.1f ms\n", latencies.back());
    EXPECT_EQ(Corked(), "no");
    EXPECT_TRUE(platform::SoundStreamAwake());
    std::this_thread::sleep_for(100ms);
    NoSound();
    ASSERT_TRUE(WaitFor([] { return !platform::SoundStreamAwake(); }, 3000ms)) << "the stream stayed awake";
    still("after the key-up");
  }
  pulse->simpleFree(monitor);
  // The stream's own few milliseconds and the monitor's delivery; a
  // stream that buffered 20 ms or waited for a block would be far over.
  std::sort(latencies.begin(), latencies.end());
  EXPECT_LT(latencies[1], 15) << "median of three key-downs after a rest";
  EXPECT_LT(latencies[2], 100);
}

// Kept awake for seconds, the stream keeps its write-ahead against the
// server's own clock. A null sink at 48 kHz, its monitor read in 1 ms
// pieces (so that the sink renders little ahead), plays some 0.2 % faster
// than the monotonic clock: on a time line of the monotonic clock alone
// that ate the 3 ms written ahead within a second or two, and from then
// on the stream ran dry every few milliseconds (hundreds of underruns in
// these four seconds; a loaded machine may cause one now and then).
TEST_F(SoundServer, TheWriteAheadHoldsWhileAwakeForSeconds) {
  ASSERT_EQ(std::system("pactl load-module module-null-sink sink_name=tonekey_fast rate=48000 channels=1 "
                        ">/dev/null 2>&1"),
            0);
  setenv("PULSE_SINK", "tonekey_fast", 1);
  std::string why;
  const platform::PulseLibrary* pulse = platform::Pulse(why);
  ASSERT_NE(pulse, nullptr) << why;
  pa_sample_spec format{PA_SAMPLE_S16LE, 48000, 1};
  pa_buffer_attr attr{};
  attr.maxlength = static_cast<uint32_t>(-1);
  attr.fragsize = 96;  // 1 ms
  int error = 0;
  pa_simple* monitor = pulse->simpleNew(nullptr, "tonekey-test", PA_STREAM_RECORD, "tonekey_fast.monitor", "monitor",
                                        &format, nullptr, &attr, &error);
  ASSERT_NE(monitor, nullptr) << pulse->strError(error);
  std::atomic<bool> reading{true};
  std::thread reader([&] {
    int16_t piece[48];
    while (reading.load() && pulse->simpleRead(monitor, piece, sizeof piece, nullptr) >= 0) {
    }
  });
  platform::SoundStart();
  EXPECT_TRUE(WaitFor([] { return platform::SoundDeviceState() != 0; }, 5000ms));
  EXPECT_EQ(platform::SoundDeviceName(), "PulseAudio");
  // One element first, so that the stream has woken once and the sink has
  // settled on its short latency.
  Sound(500);
  std::this_thread::sleep_for(60ms);
  NoSound();
  EXPECT_TRUE(WaitFor([] { return !platform::SoundStreamAwake(); }, 3000ms));
  int64_t before = platform::SoundUnderruns();
  auto start = std::chrono::steady_clock::now();
  while (std::chrono::steady_clock::now() - start < 4000ms) {
    Sound(500);
    std::this_thread::sleep_for(60ms);
    NoSound();
    std::this_thread::sleep_for(240ms);
  }
  EXPECT_TRUE(platform::SoundStreamAwake());
  std::printf("underruns in four seconds awake: %lld\n", static_cast<long long>(platform::SoundUnderruns() - before));
  EXPECT_LT(platform::SoundUnderruns() - before, 10) << "underruns in four seconds awake";
  platform::SoundStop();
  reading.store(false);
  reader.join();
  pulse->simpleFree(monitor);
  unsetenv("PULSE_SINK");
}

// The sidetone comes back after its server ends and starts again: killed
// at rest, the station opens its stream again of itself and the next
// key-down sounds at once; ended while the key is down, the tone sounds
// again soon after the server is back, the key still down. A server that
// does not come back is said once at the end.
TEST_F(SoundServer, TheToneComesBackAfterTheServerRestarts) {
  std::string why;
  const platform::PulseLibrary* pulse = platform::Pulse(why);
  ASSERT_NE(pulse, nullptr) << why;
  platform::SoundStart();
  ASSERT_TRUE(WaitFor([] { return platform::SoundDeviceState() != 0; }, 5000ms));
  ASSERT_EQ(platform::SoundDeviceName(), "PulseAudio");
  ASSERT_TRUE(WaitFor([] { return Corked() == "yes"; }, 2000ms)) << "no stream on the first server";

  auto endServer = [&](int signal) {
    kill(-server, signal);
    waitpid(server, nullptr, 0);
    server = -1;
  };
  auto restart = [&](int signal) {
    endServer(signal);
    server = StartServer();
    ASSERT_GT(server, 0);
    ASSERT_TRUE(WaitFor([] { return std::system("pactl info >/dev/null 2>&1") == 0; }, 5000ms))
        << "the server did not come up again";
  };
  // Milliseconds from the key-down (or from listening, when the key is
  // down already) to the first tone in the sink's monitor; -1 for none
  // within limit. The monitor's first second is read before.
  auto firstTone = [&](int limit, bool keyDown) {
    pa_sample_spec format{PA_SAMPLE_S16LE, 8000, 1};
    pa_buffer_attr attr{};
    attr.maxlength = static_cast<uint32_t>(-1);
    attr.fragsize = 16;
    int error = 0;
    pa_simple* monitor = pulse->simpleNew(nullptr, "tonekey-test", PA_STREAM_RECORD, "tonekey_test.monitor",
                                          "monitor", &format, nullptr, &attr, &error);
    if (!monitor) return -2;
    int16_t piece[8];
    auto caughtUp = std::chrono::steady_clock::now() + 1000ms;
    while (std::chrono::steady_clock::now() < caughtUp)
      if (pulse->simpleRead(monitor, piece, sizeof piece, nullptr) < 0) break;
    if (!keyDown) Sound(500);
    auto start = std::chrono::steady_clock::now();
    int found = -1;
    for (int i = 0; i < limit && found < 0; i++) {
      if (pulse->simpleRead(monitor, piece, sizeof piece, nullptr) < 0) break;
      for (int16_t x : piece)
        if (std::abs(int(x)) > 3000)
          found = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                       std::chrono::steady_clock::now() - start)
                                       .count());
    }
    pulse->simpleFree(monitor);
    return found;
  };

  struct Case {
    const char* what;
    int signal;
    bool keyDown;  // the key is down across the restart
    int limit;     // ms to the first tone
  };
  for (Case c : {Case{"killed at rest", SIGKILL, false, 100}, Case{"ended while the key is down", SIGTERM, true, 1500}}) {
    SCOPED_TRACE(c.what);
    if (c.keyDown) {
      Sound(500);
      ASSERT_TRUE(WaitFor([] { return platform::SoundStreamAwake(); }, 2000ms));
      std::this_thread::sleep_for(100ms);
    }
    restart(c.signal);
    // A new null sink runs its first two seconds in one block.
    std::this_thread::sleep_for(2000ms);
    if (!c.keyDown) {
      ASSERT_TRUE(WaitFor([] { return Corked() == "yes"; }, 3000ms)) << "the stream was not opened again at rest";
    }
    int heard = firstTone(c.limit + 1000, c.keyDown);
    ASSERT_GE(heard, 0) << "no tone after the restart";
    EXPECT_LE(heard, c.limit);
    std::printf("%s: the tone %d ms after listening again\n", c.what, heard);
    NoSound();
    ASSERT_TRUE(WaitFor([] { return !platform::SoundStreamAwake(); }, 3000ms)) << "the stream stayed awake";
  }
  EXPECT_EQ(platform::SoundFailureReport(), "");

  endServer(SIGKILL);
  Sound(500);
  std::this_thread::sleep_for(300ms);
  NoSound();
  platform::SoundStop();
  EXPECT_EQ(platform::SoundFailureReport(),
            "tonekey: the sound server (PulseAudio) went away while running and did not come back; the sidetone "
            "was silent from then on\n");
}

// ALSA's path, on its null device: written while the key is down, stopped
// and still a second after it goes up.
TEST(SoundOnAlsa, TheDeviceStopsAtRest) {
  char pattern[] = "/tmp/tonekey-alsa-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  std::string config = std::string(pattern) + "/asound.conf";
  std::ofstream(config) << "pcm.!default { type null }\n";
  setenv("PULSE_SERVER", "unix:/nonexistent/tonekey-no-server", 1);
  setenv("ALSA_CONFIG_PATH", config.c_str(), 1);
  platform::SoundStart();
  ASSERT_TRUE(WaitFor([] { return platform::SoundDeviceState() != 0; }, 10000ms));
  ASSERT_EQ(platform::SoundDeviceName(), "ALSA");
  int64_t before = platform::SoundFramesWritten();
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(platform::SoundFramesWritten(), before);
  Sound(500);
  EXPECT_TRUE(WaitFor([&] { return platform::SoundFramesWritten() > before + 2400; }, 2000ms)) << "nothing written";
  NoSound();
  EXPECT_TRUE(WaitFor([] { return !platform::SoundStreamAwake(); }, 3000ms)) << "the device stayed running";
  int64_t written = platform::SoundFramesWritten();
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(platform::SoundFramesWritten(), written);
  platform::SoundStop();
  unsetenv("PULSE_SERVER");
  unsetenv("ALSA_CONFIG_PATH");
  EXPECT_EQ(std::system((std::string("rm -rf ") + pattern).c_str()), 0);
}

// A server that takes the connection and never answers (a socket nobody
// accepts on) counts as none once its time is up: the sound thread goes on
// to the next device instead of waiting for ever.
TEST(SoundWithoutDevice, AServerThatNeverAnswersIsGivenUp) {
  char pattern[] = "/tmp/tonekey-mute-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  std::string path = std::string(pattern) + "/native";
  int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(listener, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(listener, 4), 0);
  setenv("PULSE_SERVER", ("unix:" + path).c_str(), 1);
  setenv("ALSA_CONFIG_PATH", "/nonexistent/tonekey-no-alsa.conf", 1);
  platform::SoundStart();
  EXPECT_TRUE(WaitFor([] { return platform::SoundDeviceState() != 0; }, 15000ms)) << "still waiting for the server";
  EXPECT_NE(platform::SoundDeviceName(), "PulseAudio");
  platform::SoundStop();
  close(listener);
  unsetenv("PULSE_SERVER");
  unsetenv("ALSA_CONFIG_PATH");
  EXPECT_EQ(std::system((std::string("rm -rf ") + pattern).c_str()), 0);
}

TEST(SoundWithoutDevice, RunsSilentAndSaysSoOnce) {
  setenv("PULSE_SERVER", "unix:/nonexistent/tonekey-no-server", 1);
  setenv("ALSA_CONFIG_PATH", "/nonexistent/tonekey-no-alsa.conf", 1);
  platform::SoundStart();
  ASSERT_TRUE(WaitFor([] { return platform::SoundDeviceState() != 0; }, 10000ms));
  if (platform::SoundDeviceState() == 1) GTEST_SKIP() << "a sound device is there: " << platform::SoundDeviceName();
  Sound(500);
  EXPECT_EQ(platform::SidetoneHertz(), 500);
  NoSound();
  EXPECT_EQ(platform::SidetoneHertz(), 0);
  EXPECT_NE(platform::SoundFailureReport().find("no sound device"), std::string::npos);
  platform::SoundStop();
  unsetenv("PULSE_SERVER");
  unsetenv("ALSA_CONFIG_PATH");
}

}  // namespace
