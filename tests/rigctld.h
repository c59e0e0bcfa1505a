// Hamlib's rig daemon with its dummy rig (`rigctld -m 1`, Debian package
// libhamlib-utils) on a free loopback port, for the tests that ask a rig
// for its frequency; a loopback port that takes connections but never
// answers; and a daemon of faults that counts the connections it takes.
// Every wait is bounded.
#pragma once

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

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
  // not. rigctld resets one in a few dozen connections that follow each
  // other within a millisecond or so: a dropped one is tried again here,
  // and the rig is left alone a moment after, so that the station's own
  // question (one connection) is not one that follows closely.
  bool SetFrequency(long hertz, std::string& why) {
    std::string answer;
    bool answered = false;
    for (int i = 0; i < 10 && !answered; i++) {
      answered = AskNetworkLine(address_, "F " + std::to_string(hertz) + "\n", 1000, answer, why);
      if (!answered) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (!answered) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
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

// A rig daemon on a loopback port that answers as told: Silent takes the
// connection and never answers (holding it until stopped), Drop closes
// each at once, Answer reads the question and answers one line. It counts
// the connections it takes; onAccept, when set, is called on its thread
// for each, before it acts. It ends by itself after 20 s at the latest.
class FaultyRig {
 public:
  enum Behaviour { Silent, Drop, Answer };
  explicit FaultyRig(Behaviour behaviour, std::string answer = "") : behaviour_(behaviour), answer_(std::move(answer)) {
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener_, 64) != 0)
      return;
    socklen_t size = sizeof address;
    getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size);
    std::string why;
    ResolveNetworkAddress("127.0.0.1:" + std::to_string(ntohs(address.sin_port)), address_, why);
    thread_ = std::thread([this] { Serve(); });
  }
  ~FaultyRig() { Stop(); }
  void SetBehaviour(Behaviour behaviour, std::string answer = "") {
    std::lock_guard<std::mutex> hold(mutex_);
    behaviour_ = behaviour;
    answer_ = std::move(answer);
  }
  void SetOnAccept(std::function<void()> onAccept) {
    std::lock_guard<std::mutex> hold(mutex_);
    onAccept_ = std::move(onAccept);
  }
  const NetworkAddress& Address() const { return address_; }
  // The connections taken so far, with every one waiting taken first.
  int Connections() {
    std::lock_guard<std::mutex> hold(mutex_);
    TakeWaiting();
    return connections_;
  }
  void Stop() {
    stop_.store(true);
    if (thread_.joinable()) thread_.join();
    for (int fd : held_) close(fd);
    held_.clear();
    if (listener_ >= 0) close(listener_);
    listener_ = -1;
  }

 private:
  void Serve() {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!stop_.load() && std::chrono::steady_clock::now() < until) {
      pollfd wait{listener_, POLLIN, 0};
      if (poll(&wait, 1, 10) <= 0) continue;
      std::lock_guard<std::mutex> hold(mutex_);
      TakeWaiting();
    }
  }
  // Under mutex_.
  void TakeWaiting() {
    for (;;) {
      int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) return;
      connections_++;
      if (onAccept_) onAccept_();
      if (behaviour_ == Drop) {
        close(fd);
      } else if (behaviour_ == Silent) {
        held_.push_back(fd);
      } else {
        pollfd wait{fd, POLLIN, 0};
        char question[64];
        if (poll(&wait, 1, 1000) > 0 && recv(fd, question, sizeof question, 0) > 0)
          send(fd, answer_.data(), answer_.size(), MSG_NOSIGNAL);
        close(fd);
      }
    }
  }

  std::mutex mutex_;
  Behaviour behaviour_;
  std::string answer_;
  std::function<void()> onAccept_;
  int listener_ = -1;
  int connections_ = 0;
  std::vector<int> held_;
  NetworkAddress address_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace rigctld_test
