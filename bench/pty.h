// A program run in a pseudo-terminal of its own for the benchmarks that
// measure the whole station, and the CPU time of a process's threads.
#pragma once

#include <dirent.h>
#include <arpa/inet.h>
#include <libgen.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "bench/bench.h"

namespace bench {

inline double Now() { return static_cast<double>(bench::NowNanoseconds()) / 1e9; }

// A program running in a pseudo-terminal of its own, 80x25.
struct Terminal {
  int master = -1;
  pid_t child = -1;
  std::string output;  // everything the program wrote, since the last clear
  bool exited = false;
  int status = 0;
  rusage usage{};
  double started = 0;

  // args[0] is the program; environment holds "NAME=VALUE" settings added
  // to the program's.
  bool Start(const std::vector<std::string>& args, const char* directory,
             const std::vector<std::string>& environment = {}) {
    winsize size{};
    size.ws_col = 80;
    size.ws_row = 25;
    started = Now();
    child = forkpty(&master, nullptr, nullptr, &size);
    if (child < 0) return false;
    if (child == 0) {
      if (chdir(directory) != 0) _exit(127);
      setenv("TERM", "xterm-256color", 1);
      for (const std::string& setting : environment) putenv(const_cast<char*>(setting.c_str()));
      std::vector<char*> argv;
      for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      _exit(127);
    }
    return true;
  }

  // Reads what the program wrote for up to `seconds`; returns early once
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
          return until && output.find(until) != std::string::npos;  // EIO: the program closed the terminal
      }
    }
  }

  void Send(const char* keys) {
    ssize_t ignored = write(master, keys, std::strlen(keys));
    (void)ignored;
  }

  bool WaitExit(double seconds) {
    double end = Now() + seconds;
    while (Now() < end) {
      pid_t r = wait4(child, &status, WNOHANG, &usage);
      if (r == child) {
        exited = true;
        close(master);
        return true;
      }
      Pump(0.05);
    }
    return false;
  }
};

// utime + stime of every thread, in clock ticks.
inline long CpuTicks(pid_t pid) {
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

// The sum over every thread of one field of its schedstat (0: time on a
// CPU in nanoseconds, 2: times it was put on a CPU, that is its wake-ups
// and the times it was preempted and run again), with each thread's share
// listed in `threads` when given; -1 when the process is gone.
inline int64_t SchedStatField(pid_t pid, int field, std::string* threads = nullptr) {
  int64_t total = 0;
  if (threads) threads->clear();
  std::string base = "/proc/" + std::to_string(pid) + "/task";
  DIR* dir = opendir(base.c_str());
  if (!dir) return -1;
  while (dirent* entry = readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    std::ifstream in(base + "/" + entry->d_name + "/schedstat");
    long long values[3] = {0, 0, 0};
    if (!(in >> values[0] >> values[1] >> values[2])) continue;
    total += values[field];
    if (threads)
      *threads += std::string(threads->empty() ? "" : " ") + entry->d_name + ":" + std::to_string(values[field]);
  }
  closedir(dir);
  return total;
}

// Time on a CPU of each thread, in nanoseconds, with each thread's share
// listed in `threads`.
inline int64_t CpuNanoseconds(pid_t pid, std::string& threads) { return SchedStatField(pid, 0, &threads); }

// Times every thread has been put on a CPU.
inline int64_t Wakeups(pid_t pid) { return SchedStatField(pid, 2); }

// `name` in the directory of this program.
inline std::string BesideThisProgram(const char* name) {
  char self[4096];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return name;
  self[n] = 0;
  return std::string(dirname(self)) + "/" + name;
}

// A UDP port on 127.0.0.1 that nothing is bound to at the moment; 0 when
// none could be found.
inline int FreeLoopbackPort() {
  int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return 0;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  int port = 0;
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
    port = ntohs(address.sin_port);
  close(fd);
  return port;
}

}  // namespace bench
