// Test support: a cwdaemon client on loopback, and waiting for the network
// keying's thread to have seen what was sent.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "netkey/netkey.h"
#include "platform/udp.h"

class NetClient {
 public:
  explicit NetClient(int serverPort) {
    std::string error;
    socket_ = OpenUdpSocket("127.0.0.1", 0, error);
    EXPECT_NE(socket_, nullptr) << error;
    EXPECT_TRUE(PeerAt("127.0.0.1", serverPort, server_));
  }
  ~NetClient() { CloseUdpSocket(socket_); }
  NetClient(const NetClient&) = delete;
  NetClient& operator=(const NetClient&) = delete;

  bool Send(const std::string& datagram) {
    return SendDatagram(socket_, server_, reinterpret_cast<const uint8_t*>(datagram.data()), datagram.size());
  }
  // The next datagram that comes, or "" after timeout milliseconds.
  std::string Receive(int timeoutMilliseconds = 2000) {
    uint8_t buffer[600];
    UdpPeer from;
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMilliseconds);
    while (std::chrono::steady_clock::now() < until) {
      long n = ReceiveDatagram(socket_, buffer, sizeof buffer, from, 50);
      if (n > 0) return std::string(reinterpret_cast<const char*>(buffer), static_cast<size_t>(n));
    }
    return "";
  }

 private:
  UdpSocket* socket_ = nullptr;
  UdpPeer server_;
};

// Waits (at most 5 s) until the thread has received `count` datagrams in
// all; true when it has.
inline bool WaitReceived(uint64_t count) {
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (NetKeyingCounters().received < count) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// The network keying on a free loopback port, its thread running.
class NetKeyingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(OpenNetKeying("127.0.0.1", 0, error)) << error;
    port = NetKeyingPort();
    StartNetKeying();
  }
  void TearDown() override { StopNetKeying(); }
  int port = 0;
};
