// UDP datagram sockets: the network keying's one way to the network. A
// socket is bound to one local address; its wait can be cut short from
// another thread without blocking that thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The address a datagram came from, kept as the system gives it so that a
// reply goes back to exactly that sender.
struct UdpPeer {
  uint8_t address[28] = {};  // a sockaddr_in or sockaddr_in6
  uint32_t length = 0;
  bool operator==(const UdpPeer& other) const;
};

struct UdpSocket;

// Binds a UDP socket to an IPv4 or IPv6 address, or a host name's address
// (its IPv4 one when it has both), and port (0: any free port). Returns
// nullptr with the reason in error.
UdpSocket* OpenUdpSocket(const std::string& address, int port, std::string& error);
// The port the socket is bound to.
int UdpSocketPort(UdpSocket* socket);
// Waits at most timeoutMilliseconds (a negative one: without a limit) for a
// datagram or a WakeUdpSocket.
// Returns the datagram's full length (more than size when it was cut to
// size), 0 when none came, -1 on an error of the socket.
long ReceiveDatagram(UdpSocket* socket, uint8_t* buffer, size_t size, UdpPeer& from, int timeoutMilliseconds);
// Ends a ReceiveDatagram wait at once. Async-signal-safe; never blocks.
void WakeUdpSocket(UdpSocket* socket);
// Sends one datagram without waiting; false when it could not be sent.
bool SendDatagram(UdpSocket* socket, const UdpPeer& to, const uint8_t* bytes, size_t count);
// The peer at a numeric address and port; false for an address that is not one.
bool PeerAt(const std::string& address, int port, UdpPeer& peer);
void CloseUdpSocket(UdpSocket* socket);

// Blocks the signals that end the program on the calling thread, so that
// their handler runs on the foreground's thread and wakes its wait.
void KeepEndingSignalsOffThisThread();
