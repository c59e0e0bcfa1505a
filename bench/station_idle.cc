// What the station costs when nobody is sending: runs the real tonekey in
// pseudo-terminals (80x25, TERM=xterm-256color, each in an empty directory)
// and measures
//   - the CPU used by the idle station in receive mode over a while, as a
//     percentage of one core, and its wake-ups a second (times its threads
//     were put on a CPU), on two receive lines:
//       at rest:  "tonekey sim sim sim", COM3 a simulated line that stays
//                 idle, which the tick can tell ahead and sleeps across
//                 (goal: at most 0.02 % of a core, 15 times less than
//                 every tick);
//       polled:   "tonekey sim sim sim:polled", a line read on every sample
//                 as a serial device's is, one status read a sample (goal:
//                 at most 0.07 %, 5 times less than every tick);
//     and the wake-ups of the station at rest with network keying
//     ("tonekey --cwdaemon=PORT sim sim sim", a free loopback port that
//     nobody sends to), against the station at rest without it (goal: at
//     most 1 a second more: the listener sleeps until a datagram comes);
//   - the time from start to the first drawn screen (the help popup's title
//     or the banner in the terminal output),
//   - its peak resident memory (goal: at most 16 MB) and exit status after
//     Esc and y.
// The terminal output is read all along so that the station never blocks
// on a full terminal.
//
// Beside each, in the same run and over the same seconds:
//   - the peer for the CPU and the wake-ups: the same station on the same
//     line with TONEKEY_TICK=every, which runs the tick's handler on every
//     tick (273 a second);
//   - floors for the CPU: a child process that does nothing but sleep to
//     the tick's absolute deadlines (273 Hz, the tick thread's scheduling),
//     measured with the stations at rest; and one that sleeps to every
//     10th (27.3 Hz, a sample's wake-ups at the start period of 10 ticks),
//     measured with the stations on the polled line;
//   - for start-up and memory, bench/floor/first_screen.cc: a program
//     linked against ncursesw alone that draws one screen with the same
//     title, started the same way in a pseudo-terminal of the same size
//     after the stations have ended.
//
//   station_idle PATH_TO_TONEKEY [--seconds N] [--floor-screen PATH]
// (PATH defaults to first_screen_floor beside this program)
#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "bench/bench.h"
#include "bench/pty.h"

namespace {

using bench::CpuNanoseconds;
using bench::Now;
using bench::Terminal;

// A CPU floor: a child that sleeps to every `every`-th of the tick's
// deadlines and does nothing else, until it is killed.
pid_t StartBareTickLoop(int every) {
  pid_t pid = fork();
  if (pid != 0) return pid;
  bench::AskForTickScheduling();
  int64_t start = bench::NowNanoseconds();
  for (int64_t k = every;; k += every) {
    int64_t due = bench::TickDeadline(start, k);
    timespec at{static_cast<time_t>(due / 1000000000), static_cast<long>(due % 1000000000)};
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) == EINTR) {
    }
  }
}

// A process measured over a span: CPU time and wake-ups.
struct Measured {
  const char* what;
  pid_t pid;
  int64_t ns = 0, wakeups = 0;
  std::string threads;
  double percent = 0, wakeupsPerSecond = 0;
  void Begin() {
    std::string ignored;
    ns = CpuNanoseconds(pid, ignored);
    wakeups = bench::Wakeups(pid);
  }
  void End(double span) {
    int64_t after = CpuNanoseconds(pid, threads);
    percent = 100.0 * static_cast<double>(after - ns) / 1e9 / span;
    wakeupsPerSecond = static_cast<double>(bench::Wakeups(pid) - wakeups) / span;
    std::printf("%-34s %.4f %% of one core, %.1f wake-ups a second (each thread's ns on CPU since it started: %s)\n",
                what, percent, wakeupsPerSecond, threads.c_str());
  }
};

// A station in a pseudo-terminal of its own, on its first screen with the
// help closed.
struct Station {
  Terminal terminal;
  std::string directory;
  double firstScreen = 0;

  bool Start(const char* binary, const std::vector<std::string>& ports, const std::vector<std::string>& environment) {
    char pattern[] = "/tmp/tonekey-idle-XXXXXX";
    if (!mkdtemp(pattern)) {
      std::perror("station_idle: mkdtemp");
      return false;
    }
    directory = pattern;
    std::vector<std::string> args{binary};
    args.insert(args.end(), ports.begin(), ports.end());
    if (!terminal.Start(args, directory.c_str(), environment)) {
      std::perror("station_idle: forkpty");
      return false;
    }
    bool drawn = terminal.Pump(10, " *** HELP *** ");
    firstScreen = Now() - terminal.started;
    if (!drawn) drawn = terminal.output.find("T O N E K E Y") != std::string::npos;
    if (!drawn) {
      std::fprintf(stderr, "station_idle: no screen within 10 s\n");
      kill(terminal.child, SIGTERM);
      terminal.WaitExit(5);
      return false;
    }
    // Close the help with a key that means nothing in receive mode.
    terminal.Send("x");
    return true;
  }

  // Esc, y and no save; false when it does not end by itself.
  bool Stop() {
    terminal.output.clear();
    terminal.Send("\033");
    if (!terminal.Pump(3, "Do you really want to quit")) std::fprintf(stderr, "station_idle: no exit question seen\n");
    terminal.output.clear();
    terminal.Send("y");
    if (terminal.Pump(1, "Save changes")) terminal.Send("n");
    bool ended = terminal.WaitExit(10);
    if (!ended) {
      std::fprintf(stderr, "station_idle: the station did not end; sending SIGTERM\n");
      kill(terminal.child, SIGTERM);
      terminal.WaitExit(5);
    }
    std::string command = "rm -rf '" + directory + "'";
    if (std::system(command.c_str()) != 0) std::fprintf(stderr, "station_idle: could not remove %s\n", directory.c_str());
    return ended;
  }
};

// Reads every station's terminal for the seconds.
void PumpAll(const std::vector<Station*>& stations, double seconds) {
  double end = Now() + seconds;
  while (Now() < end)
    for (Station* s : stations) s->terminal.Pump(0.02);
}

double MeasureSpan(const std::vector<Station*>& stations, std::vector<Measured*> measured, double seconds) {
  for (Measured* m : measured) m->Begin();
  double from = Now();
  PumpAll(stations, seconds);
  double span = Now() - from;
  for (Measured* m : measured) m->End(span);
  return span;
}

}  // namespace

int main(int argc, char** argv) {
  const char* binary = nullptr;
  std::string floorScreen = bench::BesideThisProgram("first_screen_floor");
  double seconds = 30;
  bool usage = false;
  for (int i = 1; i < argc; i++) {
    if (!std::strcmp(argv[i], "--seconds") && i + 1 < argc)
      seconds = std::atof(argv[++i]);
    else if (!std::strcmp(argv[i], "--floor-screen") && i + 1 < argc)
      floorScreen = argv[++i];
    else if (!binary && argv[i][0] != '-')
      binary = argv[i];
    else
      usage = true;
  }
  if (usage || !binary || seconds <= 0) {
    std::fprintf(stderr, "usage: station_idle PATH_TO_TONEKEY [--seconds N] [--floor-screen PATH]\n");
    return 2;
  }
  char resolved[4096], resolvedFloor[4096];
  if (!realpath(binary, resolved)) {
    std::fprintf(stderr, "station_idle: %s: %s\n", binary, std::strerror(errno));
    return 2;
  }
  if (!realpath(floorScreen.c_str(), resolvedFloor)) {
    std::fprintf(stderr, "station_idle: %s: %s\n", floorScreen.c_str(), std::strerror(errno));
    return 2;
  }
  std::printf("station idle: %s, %.0f s of receive mode on each line\n", resolved, seconds);
  int failures = 0;
  auto goal = [&](bool met, const char* text) {
    if (met) return;
    std::printf("  [goal %s: NOT met]\n", text);
    failures++;
  };

  // At rest: the station, its every-tick peer and the station with network
  // keying side by side, with the bare loop.
  const std::vector<std::string> every{"TONEKEY_TICK=every"};
  int netPort = bench::FreeLoopbackPort();
  if (netPort == 0) {
    std::perror("station_idle: no free loopback port");
    return 2;
  }
  Station rest, restEvery, restNet;
  if (!rest.Start(resolved, {"sim", "sim", "sim"}, {}) || !restEvery.Start(resolved, {"sim", "sim", "sim"}, every) ||
      !restNet.Start(resolved, {"--cwdaemon=" + std::to_string(netPort), "sim", "sim", "sim"}, {}))
    return 1;
  std::printf("start to first screen:   %.1f ms\n", rest.firstScreen * 1e3);
  pid_t bare = StartBareTickLoop(1);
  if (bare < 0) {
    std::perror("station_idle: fork");
    return 2;
  }
  PumpAll({&rest, &restEvery, &restNet}, 1.0);  // settled
  Measured restM{"idle CPU, at rest:", rest.terminal.child, 0, 0, "", 0, 0};
  Measured restEveryM{"idle CPU, at rest, every tick:", restEvery.terminal.child, 0, 0, "", 0, 0};
  Measured restNetM{"idle CPU, at rest, network keying:", restNet.terminal.child, 0, 0, "", 0, 0};
  Measured bareM{"idle CPU, bare 273 Hz loop:", bare, 0, 0, "", 0, 0};
  MeasureSpan({&rest, &restEvery, &restNet}, {&restM, &restEveryM, &restNetM, &bareM}, seconds);
  kill(bare, SIGKILL);
  waitpid(bare, nullptr, 0);
  goal(restM.percent <= 0.02, "<= 0.02 % at rest");
  goal(restM.percent * 15 <= restEveryM.percent, "15 times less than every tick at rest");
  goal(restNetM.wakeupsPerSecond <= restM.wakeupsPerSecond + 1, "network keying adds at most 1 wake-up a second");
  if (!restNet.Stop()) failures++;

  bool restEnded = rest.Stop();
  restEvery.Stop();
  double megabytes = 0;
  if (rest.terminal.exited) {
    megabytes = static_cast<double>(rest.terminal.usage.ru_maxrss) / 1024.0;
    std::printf("peak resident memory:    %.1f MB (%ld kB)%s\n", megabytes, rest.terminal.usage.ru_maxrss,
                megabytes <= 16 ? "" : "  [goal <= 16 MB: NOT met]");
    if (megabytes > 16) failures++;
    int status = rest.terminal.status;
    if (WIFEXITED(status)) {
      std::printf("exit status:             %d\n", WEXITSTATUS(status));
      if (WEXITSTATUS(status) != 0) failures++;
    } else {
      std::printf("ended by signal:         %d\n", WTERMSIG(status));
      failures++;
    }
  }
  if (!restEnded) failures++;

  // Polled: every sample reads the line.
  Station polled, polledEvery;
  if (!polled.Start(resolved, {"sim", "sim", "sim:polled"}, {}) ||
      !polledEvery.Start(resolved, {"sim", "sim", "sim:polled"}, every))
    return 1;
  pid_t bareSamples = StartBareTickLoop(10);
  if (bareSamples < 0) {
    std::perror("station_idle: fork");
    return 2;
  }
  PumpAll({&polled, &polledEvery}, 1.0);
  Measured polledM{"idle CPU, polled line:", polled.terminal.child, 0, 0, "", 0, 0};
  Measured polledEveryM{"idle CPU, polled line, every tick:", polledEvery.terminal.child, 0, 0, "", 0, 0};
  Measured bareSamplesM{"idle CPU, bare 27.3 Hz loop:", bareSamples, 0, 0, "", 0, 0};
  MeasureSpan({&polled, &polledEvery}, {&polledM, &polledEveryM, &bareSamplesM}, seconds);
  kill(bareSamples, SIGKILL);
  waitpid(bareSamples, nullptr, 0);
  goal(polledM.percent <= 0.07, "<= 0.07 % on a polled line");
  goal(polledM.percent * 5 <= polledEveryM.percent, "5 times less than every tick on a polled line");
  if (!polled.Stop()) failures++;
  polledEvery.Stop();

  // The floor for start-up and memory.
  char directory[] = "/tmp/tonekey-idle-XXXXXX";
  if (!mkdtemp(directory)) {
    std::perror("station_idle: mkdtemp");
    return 2;
  }
  Terminal floor;
  double floorScreenMs = 0, floorMegabytes = 0;
  if (!floor.Start({resolvedFloor}, directory)) {
    std::perror("station_idle: forkpty");
    return 2;
  }
  if (floor.Pump(10, " *** HELP *** ")) {
    floorScreenMs = (Now() - floor.started) * 1e3;
    floor.Send("q");
    if (floor.WaitExit(5)) floorMegabytes = static_cast<double>(floor.usage.ru_maxrss) / 1024.0;
  } else {
    std::fprintf(stderr, "station_idle: the floor %s drew no screen\n", resolvedFloor);
    failures++;
  }
  if (!floor.exited) {
    kill(floor.child, SIGKILL);
    floor.WaitExit(5);
  }
  std::printf("floor (%s): first screen %.1f ms, peak resident memory %.1f MB\n", resolvedFloor, floorScreenMs,
              floorMegabytes);
  std::string command = std::string("rm -rf '") + directory + "'";
  if (std::system(command.c_str()) != 0) std::fprintf(stderr, "station_idle: could not remove %s\n", directory);

  bench::Summary("idle_cpu", restM.percent, "floor", bareM.percent, "%-of-a-core");
  bench::Summary("idle_cpu_rest", restM.percent, "peer", restEveryM.percent, "%-of-a-core");
  bench::Summary("idle_wakeups_rest", restM.wakeupsPerSecond, "peer", restEveryM.wakeupsPerSecond, "per-second");
  bench::Summary("idle_wakeups_netkey", restNetM.wakeupsPerSecond, "floor", restM.wakeupsPerSecond, "per-second");
  bench::Summary("idle_cpu_polled", polledM.percent, "peer", polledEveryM.percent, "%-of-a-core");
  bench::Summary("idle_wakeups_polled", polledM.wakeupsPerSecond, "peer", polledEveryM.wakeupsPerSecond, "per-second");
  bench::Summary("idle_cpu_polled_floor", polledM.percent, "floor", bareSamplesM.percent, "%-of-a-core");
  bench::Summary("first_screen", rest.firstScreen * 1e3, "floor", floorScreenMs, "ms");
  bench::Summary("peak_rss", megabytes, "floor", floorMegabytes, "MB");
  std::printf("goals: %s\n", failures == 0 ? "met" : "NOT all met");
  return failures == 0 ? 0 : 1;
}
