// What the station costs when nobody is sending: runs the real tonekey in a
// pseudo-terminal (80x25, TERM=xterm-256color, no ports, in an empty
// directory) and measures
//   - the time from start to the first drawn screen (the help popup's title
//     or the banner in the terminal output),
//   - the CPU used by the idle station in receive mode over a while, as a
//     percentage of one core (goal: at most 1%),
//   - its peak resident memory (goal: at most 16 MB) and exit status after
//     Esc and y.
// The terminal output is read all along so that the station never blocks
// on a full terminal.
//
// Beside each, in the same run, a floor:
//   - for the CPU, a child process that does nothing but sleep to the
//     tick's absolute deadlines (273 Hz, the tick thread's scheduling),
//     measured over the same seconds as the station;
//   - for start-up and memory, bench/floor/first_screen.cc: a program
//     linked against ncursesw alone that draws one screen with the same
//     title, started the same way in a pseudo-terminal of the same size
//     after the station has ended.
//
//   station_idle PATH_TO_TONEKEY [--seconds N] [--floor-screen PATH]
// (PATH defaults to first_screen_floor beside this program)
#include <dirent.h>
#include <fcntl.h>
#include <libgen.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "bench/bench.h"
#include "bench/pty.h"

namespace {

using bench::CpuNanoseconds;
using bench::CpuTicks;
using bench::Now;
using bench::Terminal;

// The CPU floor: a child that sleeps to the tick's deadlines and does
// nothing else, until it is killed.
pid_t StartBareTickLoop() {
  pid_t pid = fork();
  if (pid != 0) return pid;
  bench::AskForTickScheduling();
  std::atomic<bool> running{true};
  std::atomic<int64_t> origin{0};
  bench::BareTickLoop(running, origin, [](int64_t, int64_t) {});
  _exit(0);
}

// first_screen_floor in the directory of this program.
std::string BesideThisProgram(const char* name) {
  char self[4096];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return name;
  self[n] = 0;
  return std::string(dirname(self)) + "/" + name;
}

void PrintCpu(const char* what, long ticks, long hz, int64_t ns, double span, const std::string& threads) {
  std::printf("%-24s %.2f %% of one core by schedstat (%ld ticks of 1/%ld s in %.1f s: %.2f %%; "
              "each thread's ns on CPU since it started: %s)\n",
              what, 100.0 * static_cast<double>(ns) / 1e9 / span, ticks, hz, span,
              100.0 * static_cast<double>(ticks) / static_cast<double>(hz) / span, threads.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  const char* binary = nullptr;
  std::string floorScreen = BesideThisProgram("first_screen_floor");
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
  char directory[] = "/tmp/tonekey-idle-XXXXXX";
  if (!mkdtemp(directory)) {
    std::perror("station_idle: mkdtemp");
    return 2;
  }

  Terminal station;
  if (!station.Start({resolved}, directory)) {
    std::perror("station_idle: forkpty");
    return 2;
  }
  int failures = 0;
  bool drawn = station.Pump(10, " *** HELP *** ");
  double firstScreen = Now() - station.started;
  if (!drawn) drawn = station.output.find("T O N E K E Y") != std::string::npos;
  if (!drawn) {
    std::fprintf(stderr, "station_idle: no screen within 10 s\n");
    kill(station.child, SIGTERM);
    station.WaitExit(5);
    return 1;
  }
  std::printf("station idle: %s, %.0f s of receive mode\n", resolved, seconds);
  std::printf("start to first screen:   %.1f ms\n", firstScreen * 1e3);

  // Close the help with a key that means nothing in receive mode, and let
  // the station and the floor's loop settle.
  station.Send("x");
  pid_t bare = StartBareTickLoop();
  if (bare < 0) {
    std::perror("station_idle: fork");
    return 2;
  }
  station.Pump(1.0);

  long hz = sysconf(_SC_CLK_TCK);
  std::string threadsBefore, threadsAfter, bareBefore, bareAfter;
  long before = CpuTicks(station.child), bareTicksBefore = CpuTicks(bare);
  int64_t nsBefore = CpuNanoseconds(station.child, threadsBefore);
  int64_t bareNsBefore = CpuNanoseconds(bare, bareBefore);
  double from = Now();
  station.Pump(seconds);
  long after = CpuTicks(station.child), bareTicksAfter = CpuTicks(bare);
  int64_t nsAfter = CpuNanoseconds(station.child, threadsAfter);
  int64_t bareNsAfter = CpuNanoseconds(bare, bareAfter);
  double span = Now() - from;
  kill(bare, SIGKILL);
  waitpid(bare, nullptr, 0);
  double percent = 100.0 * static_cast<double>(nsAfter - nsBefore) / 1e9 / span;
  double barePercent = 100.0 * static_cast<double>(bareNsAfter - bareNsBefore) / 1e9 / span;
  PrintCpu("idle CPU, station:", after - before, hz, nsAfter - nsBefore, span, threadsAfter);
  PrintCpu("idle CPU, bare 273 Hz loop:", bareTicksAfter - bareTicksBefore, hz, bareNsAfter - bareNsBefore, span,
           bareAfter);
  if (percent > 1.0) {
    std::printf("  [goal <= 1 %%: NOT met]\n");
    failures++;
  }

  station.output.clear();
  station.Send("\033");
  if (!station.Pump(3, "Do you really want to quit")) std::fprintf(stderr, "station_idle: no exit question seen\n");
  station.output.clear();
  station.Send("y");
  if (station.Pump(1, "Save changes")) station.Send("n");
  if (!station.WaitExit(10)) {
    std::fprintf(stderr, "station_idle: the station did not end; sending SIGTERM\n");
    kill(station.child, SIGTERM);
    station.WaitExit(5);
    failures++;
  }
  double megabytes = 0;
  if (station.exited) {
    megabytes = static_cast<double>(station.usage.ru_maxrss) / 1024.0;
    std::printf("peak resident memory:    %.1f MB (%ld kB)%s\n", megabytes, station.usage.ru_maxrss,
                megabytes <= 16 ? "" : "  [goal <= 16 MB: NOT met]");
    if (megabytes > 16) failures++;
    if (WIFEXITED(station.status)) {
      std::printf("exit status:             %d\n", WEXITSTATUS(station.status));
      if (WEXITSTATUS(station.status) != 0) failures++;
    } else {
      std::printf("ended by signal:         %d\n", WTERMSIG(station.status));
      failures++;
    }
  }

  // The floor for start-up and memory.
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
  bench::Summary("idle_cpu", percent, "floor", barePercent, "%-of-a-core");
  bench::Summary("first_screen", firstScreen * 1e3, "floor", floorScreenMs, "ms");
  bench::Summary("peak_rss", megabytes, "floor", floorMegabytes, "MB");
  std::printf("goals: %s\n", failures == 0 ? "met" : "NOT all met");
  return failures == 0 ? 0 : 1;
}
