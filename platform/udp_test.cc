// Binding the datagram socket: numeric addresses and host names, on
// loopback only.
#include "platform/udp.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>

#include <cstring>
#include <string>

namespace {

// The address the socket is bound to, as text.
std::string BoundTo(UdpSocket* socket, int port) {
  UdpPeer self;
  if (!PeerAt("127.0.0.1", port, self)) return "";
  uint8_t ping[] = {'p'};
  // A datagram to 127.0.0.1 reaches the socket only when it is bound there.
  if (!SendDatagram(socket, self, ping, 1)) return "send failed";
  uint8_t buffer[8];
  UdpPeer from;
  return ReceiveDatagram(socket, buffer, sizeof buffer, from, 2000) == 1 ? "127.0.0.1" : "not 127.0.0.1";
}

TEST(UdpSocket, NamesAreTakenWhereAddressesAre) {
  struct Case {
    const char* address;
    const char* bound;  // "" when refused
    const char* error;
  } cases[] = {
      {"127.0.0.1", "127.0.0.1", ""},
      {"localhost", "127.0.0.1", ""},  // its IPv4 address, where clients send
      {"", "", "no address given"},
  };
  for (const Case& c : cases) {
    std::string error;
    UdpSocket* socket = OpenUdpSocket(c.address, 0, error);
    EXPECT_EQ(socket != nullptr, *c.bound != 0) << c.address << ": " << error;
    EXPECT_EQ(error, c.error) << c.address;
    if (!socket) continue;
    EXPECT_EQ(BoundTo(socket, UdpSocketPort(socket)), c.bound) << c.address;
    CloseUdpSocket(socket);
  }
}

}  // namespace
