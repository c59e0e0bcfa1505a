// Audio ports on a real sound server: a PulseAudio daemon started here
// with null sinks at rates of their own, whose monitors the ports record.
// A source is heard at its own rate, so the server need not resample.
#include "platform/audio_capture.h"

#include <signal.h>
#include <spawn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

// Each test opens ports against a daemon the fixture spawns in a fresh temporary directory, and
// PULSE_SERVER points the client side at that daemon's socket. The line maker is swapped for one
// that notes the rate it is handed in madeRates, so the tests check the rate a port chose without
// examining any sound. Where the daemon cannot be started, the tests are skipped, not failed.
extern char** environ;

namespace {

using namespace std::chrono_literals;

// The rate each line was made for, in the order made.
std::vector<int> madeRates;

class QuietLine : public platform::AudioLine {
 public:
  void Process(const float*, int) override {}
  bool Tone() const override { return false; }
  int PitchHz() const override { return 0; }
  // Below -99, which readers of the line take as no figure.
  int SnrDb() const override { return -100; }
  bool Silent() const override { return true; }
  void SetElementTicks(int) override {}
};
// Called inside OpenAudioCapture, on the test's own thread and before the capture thread starts,
// so madeRates needs no lock.
std::unique_ptr<platform::AudioLine> MakeQuietLine(int rate, int, std::string&) {
  madeRates.push_back(rate);
  return std::make_unique<QuietLine>();
}

class CaptureServer : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/tonekey-capture-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir = pattern;
    // Set before the spawn, because the daemon inherits environ; its runtime and home files then
    // land in the temporary directory.
    setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
    setenv("HOME", dir.c_str(), 1);
    std::string socket = dir + "/native";
    // The first sink's monitor is the server's default source.
    std::vector<std::string> args = {"pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--disallow-exit",
                                     "--use-pid-file=no", "-L", "module-null-sink sink_name=low rate=22050 channels=1",
                                     "-L", "module-null-sink sink_name=wide rate=44100 channels=2",
                                     "-L", "module-native-protocol-unix socket=" + socket + " auth-anonymous=1"};
    // These pointers reach into the strings of args, which must stay unchanged until the spawn.
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    // On failure server becomes -1, since TearDown runs after a skip too and must not signal or
    // wait for a process that never started.
    if (posix_spawnp(&server, argv[0], &actions, nullptr, argv.data(), environ) != 0) server = -1;
    posix_spawn_file_actions_destroy(&actions);
    if (server <= 0) GTEST_SKIP() << "pulseaudio cannot be started";
    struct stat st;
    // Up to 500 waits of 10 ms, about 5 seconds.
    for (int i = 0; i < 500 && stat(socket.c_str(), &st) != 0; i++) std::this_thread::sleep_for(10ms);
    if (stat(socket.c_str(), &st) != 0) GTEST_SKIP() << "the pulseaudio server did not come up";
    setenv("PULSE_SERVER", ("unix:" + socket).c_str(), 1);
    platform::UseAudioLineMaker(MakeQuietLine);
    madeRates.clear();
  }
  void TearDown() override {
    unsetenv("PULSE_SERVER");
    if (server > 0) {
      kill(server, SIGTERM);
      // The daemon is reaped before its directory is removed, so it cannot still be writing there.
      waitpid(server, nullptr, 0);
    }
    EXPECT_EQ(std::system(("rm -rf " + dir).c_str()), 0);
  }
  std::string dir;
  pid_t server = -1;
};

TEST_F(CaptureServer, ASourceIsHeardAtItsOwnRate) {
  struct Case {
    const char* port;
    int rate;
  };
  // No expected rate is 48000, the port's fallback, so a port that failed to learn its source's
  // rate would show up here.
  for (const Case& c : {Case{"audio:device=low.monitor", 22050}, Case{"audio:device=wide.monitor", 44100},
                        Case{"audio:device=wide.monitor,channel=right", 44100}, Case{"audio", 22050},
                        Case{"audio:pitch=700", 22050}}) {
    madeRates.clear();
    std::string error;
    platform::AudioCapturePointer capture = platform::OpenAudioCapture(c.port, error);
    ASSERT_NE(capture, nullptr) << c.port << ": " << error;
    ASSERT_EQ(madeRates.size(), 1u) << c.port;
    EXPECT_EQ(madeRates[0], c.rate) << c.port;
  }
}

// A source the server does not have is refused as before, by the stream.
TEST_F(CaptureServer, AMissingSourceIsRefused) {
  std::string error;
  EXPECT_EQ(platform::OpenAudioCapture("audio:device=nowhere", error), nullptr);
  EXPECT_NE(error.find("audio:device=nowhere: cannot open the capture source nowhere (PulseAudio: "), std::string::npos)
      << error;
  // The maker runs only after a source has opened, so a refused port leaves no rate.
  EXPECT_TRUE(madeRates.empty());
}

}  // namespace
