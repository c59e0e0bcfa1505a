// What the station's start costs with no sound server: runs the real
// tonekey in a pseudo-terminal (80x25, TERM=xterm-256color, no ports, in an
// empty directory, PULSE_SERVER pointing nowhere) and measures
//   - the time from start to the first drawn screen (the help popup's
//     title in the terminal output; goal: at most 4 ms),
//   - its peak resident memory up to then (VmHWM read as the screen is
//     seen; goal: at most 6 MB),
//   - its peak resident memory over a short run (ru_maxrss after Esc, y,
//     a second after the screen): it also counts what the sound thread
//     loaded after the first screen.
// Beside them, in the same run and the same kind of terminal:
//   - `tonekey --version`, the same binary doing nothing: start to its
//     line in the output, and its peak resident memory;
//   - bench/floor/first_screen.cc, a program linked against ncursesw alone
//     that draws one screen with the same title.
// Each is started --rounds times (default 15), one after the other in turn;
// a figure is the median of its rounds.
//
//   start_up PATH_TO_TONEKEY [--rounds N] [--floor-screen PATH]
// (PATH defaults to first_screen_floor beside this program)
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "bench/bench.h"
#include "bench/pty.h"

namespace {

using bench::Now;
using bench::Terminal;

// VmHWM of a process in MB; -1 when it cannot be read.
double PeakResidentMegabytes(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::atof(line.c_str() + 6) / 1024.0;
  return -1;
}

struct Round {
  double ms = -1;           // start to what was awaited in the output
  double startMegabytes = -1;  // VmHWM then
  double runMegabytes = -1;    // ru_maxrss at the end
};

// Ends a program that did not end by itself.
void Kill(Terminal& t) {
  if (t.exited) return;
  kill(t.child, SIGKILL);
  t.WaitExit(5);
}

// The station: start to the help's title, then a second of running, then
// x to close the help, Esc and y (and n to saving, if asked).
Round Station(const std::string& binary, const char* directory, int& failures) {
  Round r;
  Terminal t;
  if (!t.Start({binary}, directory)) return r;
  if (!t.Pump(10, " *** HELP *** ")) {
    std::fprintf(stderr, "start_up: the station drew no screen within 10 s\n");
    failures++;
    Kill(t);
    return r;
  }
  r.ms = (Now() - t.started) * 1e3;
  r.startMegabytes = PeakResidentMegabytes(t.child);
  t.Send("x");  // closes the help
  t.Pump(1.0);
  t.output.clear();
  t.Send("\033");
  if (!t.Pump(3, "Do you really want to quit")) std::fprintf(stderr, "start_up: no exit question seen\n");
  t.output.clear();
  t.Send("y");
  if (t.Pump(1, "Save changes")) t.Send("n");
  if (!t.WaitExit(10)) {
    std::fprintf(stderr, "start_up: the station did not end\n");
    failures++;
    Kill(t);
    return r;
  }
  r.runMegabytes = static_cast<double>(t.usage.ru_maxrss) / 1024.0;
  return r;
}

// `tonekey --version`: start to its line.
Round Version(const std::string& binary, const char* directory, int& failures) {
  Round r;
  Terminal t;
  if (!t.Start({binary, "--version"}, directory)) return r;
  if (!t.Pump(10, "tonekey ")) {
    std::fprintf(stderr, "start_up: tonekey --version wrote nothing within 10 s\n");
    failures++;
  } else {
    r.ms = (Now() - t.started) * 1e3;
  }
  if (!t.WaitExit(10)) {
    failures++;
    Kill(t);
    return r;
  }
  r.startMegabytes = r.runMegabytes = static_cast<double>(t.usage.ru_maxrss) / 1024.0;
  return r;
}

// The ncursesw floor: start to its screen, then q.
Round Floor(const std::string& binary, const char* directory, int& failures) {
  Round r;
  Terminal t;
  if (!t.Start({binary}, directory)) return r;
  if (!t.Pump(10, " *** HELP *** ")) {
    std::fprintf(stderr, "start_up: the floor %s drew no screen\n", binary.c_str());
    failures++;
    Kill(t);
    return r;
  }
  r.ms = (Now() - t.started) * 1e3;
  t.Send("q");
  if (!t.WaitExit(5)) {
    failures++;
    Kill(t);
    return r;
  }
  r.startMegabytes = r.runMegabytes = static_cast<double>(t.usage.ru_maxrss) / 1024.0;
  return r;
}

template <typename Field>
double Median(const std::vector<Round>& rounds, Field field) {
  std::vector<double> values;
  for (const Round& r : rounds)
    if (r.*field >= 0) values.push_back(r.*field);
  return bench::Percentile(values, 50);
}

}  // namespace

int main(int argc, char** argv) {
  const char* binary = nullptr;
  std::string floorScreen = bench::BesideThisProgram("first_screen_floor");
  int rounds = 15;
  bool usage = false;
  for (int i = 1; i < argc; i++) {
    if (!std::strcmp(argv[i], "--rounds") && i + 1 < argc)
      rounds = std::atoi(argv[++i]);
    else if (!std::strcmp(argv[i], "--floor-screen") && i + 1 < argc)
      floorScreen = argv[++i];
    else if (!binary && argv[i][0] != '-')
      binary = argv[i];
    else
      usage = true;
  }
  if (usage || !binary || rounds < 1) {
    std::fprintf(stderr, "usage: start_up PATH_TO_TONEKEY [--rounds N] [--floor-screen PATH]\n");
    return 2;
  }
  char resolved[4096], resolvedFloor[4096];
  if (!realpath(binary, resolved)) {
    std::fprintf(stderr, "start_up: %s: %s\n", binary, std::strerror(errno));
    return 2;
  }
  if (!realpath(floorScreen.c_str(), resolvedFloor)) {
    std::fprintf(stderr, "start_up: %s: %s\n", floorScreen.c_str(), std::strerror(errno));
    return 2;
  }
  char directory[] = "/tmp/tonekey-start-XXXXXX";
  if (!mkdtemp(directory)) {
    std::perror("start_up: mkdtemp");
    return 2;
  }
  // No sound server: the sound thread finds none, as on a machine without
  // one (the libraries are there).
  setenv("PULSE_SERVER", "unix:/nonexistent/tonekey-no-server", 1);

  int failures = 0;
  std::vector<Round> station, version, floor;
  for (int i = 0; i < rounds; i++) {
    station.push_back(Station(resolved, directory, failures));
    version.push_back(Version(resolved, directory, failures));
    floor.push_back(Floor(resolvedFloor, directory, failures));
  }
  std::string command = std::string("rm -rf '") + directory + "'";
  if (std::system(command.c_str()) != 0) std::fprintf(stderr, "start_up: could not remove %s\n", directory);

  double stationMs = Median(station, &Round::ms), versionMs = Median(version, &Round::ms),
         floorMs = Median(floor, &Round::ms);
  double stationStart = Median(station, &Round::startMegabytes), stationRun = Median(station, &Round::runMegabytes),
         versionMegabytes = Median(version, &Round::runMegabytes), floorMegabytes = Median(floor, &Round::runMegabytes);
  std::printf("start-up: %s, no sound server, median of %d rounds\n", resolved, rounds);
  std::printf("station, start to first screen:      %.2f ms%s\n", stationMs,
              stationMs <= 4 ? "" : "  [goal <= 4 ms: NOT met]");
  std::printf("station, peak memory at that screen: %.2f MB%s\n", stationStart,
              stationStart <= 6 ? "" : "  [goal <= 6 MB: NOT met]");
  std::printf("station, peak memory over the run:   %.2f MB (with what the sound thread loaded)\n", stationRun);
  std::printf("tonekey --version:                   %.2f ms to its line, peak memory %.2f MB\n", versionMs,
              versionMegabytes);
  std::printf("floor (%s): %.2f ms to its screen, peak memory %.2f MB\n", resolvedFloor, floorMs, floorMegabytes);
  if (stationMs > 4 || stationStart > 6) failures++;
  bench::Summary("start_screen", stationMs, "floor", versionMs, "ms");
  bench::Summary("start_screen_ncurses", stationMs, "floor", floorMs, "ms");
  bench::Summary("start_rss", stationStart, "floor", versionMegabytes, "MB");
  bench::Summary("start_rss_run", stationRun, "floor", versionMegabytes, "MB");
  bench::Summary("start_rss_ncurses", stationStart, "floor", floorMegabytes, "MB");
  std::printf("goals: %s\n", failures == 0 ? "met" : "NOT all met");
  return failures == 0 ? 0 : 1;
}
