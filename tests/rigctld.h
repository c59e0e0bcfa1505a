// Hamlib's rig daemon with its dummy rig (`rigctld -m 1`, Debian package
// libhamlib-utils) on a free loopback port, for the tests that ask a rig
// for its frequency; and a loopback port that takes connections but never
// answers. Every wait is bounded.
#pragma once

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "platform/platform.h"

extern char** environ;

namespace rigctld_test {

// A loopback port bound to a socket of its own; with listening it takes
// connections (into its backlog) and never answers them.
class LoopbackPort {
 public:
  explicit LoopbackPort(bool listening) {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return;
    socklen_t size = sizeof address;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size);
    port_ = ntohs(address.sin_port);
    if (listening) listen(fd_, 4);
  }
  ~LoopbackPort() { Close(); }
  void Close() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }
  int Port() const { return port_; }
  std::string HostPort() const { return "127.0.0.1:" + std::to_string(port_); }

 private:
  int fd_ = -1;
  int port_ = 0;
};

// rigctld's dummy rig, started on a port that was free a moment ago.
class DummyRig {
 public:
  // Starts it and waits (at most 5 s) until it answers; false when it
  // cannot be started.
  bool Start(std::string& why) {
    int port;
    {
      LoopbackPort free(false);
      port = free.Port();
    }
    hostPort_ = "127.0.0.1:" + std::to_string(port);
    std::string portText = std::to_string(port);
    const char* argv[] = {"rigctld", "-m", "1", "-T", "127.0.0.1", "-t", portText.c_str(), nullptr};
    if (posix_spawnp(&pid_, "rigctld", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) {
      pid_ = -1;
      why = "rigctld cannot be started (scripts/install-deps installs libhamlib-utils)";
      return false;
    }
    std::string error;
    if (!ResolveNetworkAddress(hostPort_, address_, error)) {
      why = error;
      return false;
    }
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < until) {
      std::string answer;
      if (AskNetworkLine(address_, "f\n", 300, answer, error)) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    why = "rigctld did not answer on " + hostPort_ + " within 5 s: " + error;
    return false;
  }
  // Sets the dummy rig's frequency; true when it says RPRT 0, else why
  // not.
  bool SetFrequency(long hertz, std::string& why) {
    std::string answer;
    if (!AskNetworkLine(address_, "F " + std::to_string(hertz) + "\n", 1000, answer, why)) return false;
    why = "rigctld answered '" + answer + "'";
    return answer == "RPRT 0";
  }
  const std::string& HostPort() const { return hostPort_; }
  const NetworkAddress& Address() const { return address_; }
  ~DummyRig() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    for (int i = 0; i < 100; i++) {
      if (waitpid(pid_, nullptr, WNOHANG) == pid_) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }

 private:
  pid_t pid_ = -1;
  std::string hostPort_;
  NetworkAddress address_;
};

}  // namespace rigctld_test
