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
//   station_idle PATH_TO_TONEKEY [--seconds N]
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

namespace {

int master = -1;
pid_t child = -1;
std::string output;  // everything the station wrote, since the last Forget
bool childExited = false;
int childStatus = 0;
rusage childUsage{};

double Now() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// Reads what the station wrote for up to `seconds`; returns early once
// `until` appears in the output (if given).
bool Pump(double seconds, const char* until = nullptr) {
  double end = Now() + seconds;
  for (;;) {
    if (until && output.find(until) != std::string::npos) return true;
    double left = end - Now();
    if (left <= 0) return false;
    pollfd p{master, POLLIN, 0};
    int ready = poll(&p, 1, static_cast<int>(left * 1000) + 1);
    if (ready > 0) {
      char buffer[65536];
      ssize_t n = read(master, buffer, sizeof buffer);
      if (n > 0)
        output.append(buffer, static_cast<size_t>(n));
      else
        return until && output.find(until) != std::string::npos;  // EIO: the station closed the terminal
    }
  }
}

void Send(const char* keys) {
  ssize_t ignored = write(master, keys, std::strlen(keys));
  (void)ignored;
}

// utime + stime of every thread, in clock ticks.
long CpuTicks(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  size_t close = text.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream fields(text.substr(close + 2));
  std::string field;
  long utime = 0, stime = 0;
  // Fields after the name start with field 3 (state); utime is 14, stime 15.
  for (int i = 3; i <= 15 && fields >> field; i++) {
    if (i == 14) utime = std::atol(field.c_str());
    if (i == 15) stime = std::atol(field.c_str());
  }
  return utime + stime;
}

// Time on a CPU of each thread, in nanoseconds (first field of schedstat),
// with each thread's share listed in `threads`.
int64_t CpuNanoseconds(pid_t pid, std::string& threads) {
  int64_t total = 0;
  threads.clear();
  std::string base = "/proc/" + std::to_string(pid) + "/task";
  DIR* dir = opendir(base.c_str());
  if (!dir) return -1;
  while (dirent* entry = readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    std::ifstream in(base + "/" + entry->d_name + "/schedstat");
    long long ns = 0;
    if (in >> ns) {
      total += ns;
      threads += std::string(threads.empty() ? "" : " ") + entry->d_name + ":" + std::to_string(ns);
    }
  }
  closedir(dir);
  return total;
}

bool WaitExit(double seconds) {
  double end = Now() + seconds;
  while (Now() < end) {
    pid_t r = wait4(child, &childStatus, WNOHANG, &childUsage);
    if (r == child) return childExited = true;
    Pump(0.05);
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  const char* binary = nullptr;
  double seconds = 30;
  for (int i = 1; i < argc; i++) {
    if (!std::strcmp(argv[i], "--seconds") && i + 1 < argc)
      seconds = std::atof(argv[++i]);
    else if (!binary && argv[i][0] != '-')
      binary = argv[i];
    else
      binary = nullptr, i = argc;
  }
  if (!binary || seconds <= 0) {
    std::fprintf(stderr, "usage: station_idle PATH_TO_TONEKEY [--seconds N]\n");
    return 2;
  }
  char resolved[4096];
  if (!realpath(binary, resolved)) {
    std::fprintf(stderr, "station_idle: %s: %s\n", binary, std::strerror(errno));
    return 2;
  }
  char directory[] = "/tmp/tonekey-idle-XXXXXX";
  if (!mkdtemp(directory)) {
    std::perror("station_idle: mkdtemp");
    return 2;
  }

  winsize size{};
  size.ws_col = 80;
  size.ws_row = 25;
  double started = Now();
  child = forkpty(&master, nullptr, nullptr, &size);
  if (child < 0) {
    std::perror("station_idle: forkpty");
    return 2;
  }
  if (child == 0) {
    if (chdir(directory) != 0) _exit(127);
    setenv("TERM", "xterm-256color", 1);
    execl(resolved, resolved, static_cast<char*>(nullptr));
    _exit(127);
  }

  int failures = 0;
  bool drawn = Pump(10, " *** HELP *** ");
  double firstScreen = Now() - started;
  if (!drawn) drawn = output.find("T O N E K E Y") != std::string::npos;
  if (!drawn) {
    std::fprintf(stderr, "station_idle: no screen within 10 s\n");
    kill(child, SIGTERM);
    WaitExit(5);
    return 1;
  }
  std::printf("station idle: %s, %.0f s of receive mode\n", resolved, seconds);
  std::printf("start to first screen:   %.1f ms\n", firstScreen * 1e3);

  // Close the help with a key that means nothing in receive mode, and let
  // the station settle into its receive loop.
  Send("x");
  Pump(1.0);

  long hz = sysconf(_SC_CLK_TCK);
  std::string threadsBefore, threadsAfter;
  long before = CpuTicks(child);
  int64_t nsBefore = CpuNanoseconds(child, threadsBefore);
  double from = Now();
  Pump(seconds);
  long after = CpuTicks(child);
  int64_t nsAfter = CpuNanoseconds(child, threadsAfter);
  double span = Now() - from;
  double percent = 100.0 * static_cast<double>(after - before) / static_cast<double>(hz) / span;
  std::printf("idle CPU:                %.2f %% of one core (%ld ticks of 1/%ld s in %.1f s)%s\n", percent,
              after - before, hz, span, percent <= 1.0 ? "" : "  [goal <= 1 %: NOT met]");
  if (percent > 1.0) failures++;
  std::printf("  by schedstat:          %.2f %% (threads before %s; after %s, ns on CPU)\n",
              100.0 * static_cast<double>(nsAfter - nsBefore) / 1e9 / span, threadsBefore.c_str(), threadsAfter.c_str());

  output.clear();
  Send("\033");
  if (!Pump(3, "Do you really want to quit")) std::fprintf(stderr, "station_idle: no exit question seen\n");
  output.clear();
  Send("y");
  if (Pump(1, "Save changes")) Send("n");
  if (!WaitExit(10)) {
    std::fprintf(stderr, "station_idle: the station did not end; sending SIGTERM\n");
    kill(child, SIGTERM);
    WaitExit(5);
    failures++;
  }
  if (childExited) {
    double megabytes = static_cast<double>(childUsage.ru_maxrss) / 1024.0;
    std::printf("peak resident memory:    %.1f MB (%ld kB)%s\n", megabytes, childUsage.ru_maxrss,
                megabytes <= 16 ? "" : "  [goal <= 16 MB: NOT met]");
    if (megabytes > 16) failures++;
    if (WIFEXITED(childStatus)) {
      std::printf("exit status:             %d\n", WEXITSTATUS(childStatus));
      if (WEXITSTATUS(childStatus) != 0) failures++;
    } else {
      std::printf("ended by signal:         %d\n", WTERMSIG(childStatus));
      failures++;
    }
  }
  std::string command = std::string("rm -rf '") + directory + "'";
  if (std::system(command.c_str()) != 0) std::fprintf(stderr, "station_idle: could not remove %s\n", directory);
  std::printf("goals: %s\n", failures == 0 ? "met" : "NOT all met");
  return failures == 0 ? 0 : 1;
}
