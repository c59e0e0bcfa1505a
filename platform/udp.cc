// UDP sockets on the system's socket calls, with a pipe beside each socket
// through which another thread ends its wait.
#include "platform/udp.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/names.h"

// wake is a pipe: ReceiveDatagram polls wake[0] beside fd, and WakeUdpSocket writes to wake[1].
struct UdpSocket {
  int fd = -1;
  int wake[2] = {-1, -1};
};

// The bytes hold the port as well as the address, so two ports on one host are different peers.
// The lengths are compared first, so memcmp covers only bytes that both sides filled.
bool UdpPeer::operator==(const UdpPeer& other) const {
  return length == other.length && std::memcmp(address, other.address, length) == 0;
}

UdpSocket* OpenUdpSocket(const std::string& address, int port, std::string& error) {
  if (address.empty()) {  // the resolver would take it for every address
    error = "no address given";
    return nullptr;
  }
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_DGRAM;
  hints.ai_flags = AI_NUMERICSERV | AI_PASSIVE;
  addrinfo* list = nullptr;
  std::string service = std::to_string(port);
  int e = getaddrinfo(address.c_str(), service.c_str(), &hints, &list);
  if (e != 0 || !list) {
    // EAI_SYSTEM means the reason is in errno; the other codes have their text in gai_strerror.
    const char* reason = e == EAI_SYSTEM ? std::strerror(errno) : gai_strerror(e);
    error = "cannot find the address '" + platform::ShownName(address) + "': " + reason;
    return nullptr;
  }
  // A name that stands for both (localhost) is taken as its IPv4 address,
  // where cwdaemon listens and its clients send.
  addrinfo* found = list;
  for (addrinfo* at = list; at; at = at->ai_next)
    if (at->ai_family == AF_INET) {
      found = at;
      break;
    }
  int fd = socket(found->ai_family, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    error = std::string("cannot open a UDP socket: ") + std::strerror(errno);
    freeaddrinfo(list);
    return nullptr;
  }
  // Room for a burst: a flood's datagrams wait there while the thread that
  // reads them is off the processor, so a client's among them are not lost
  // in the kernel. The system caps it (net.core.rmem_max).
  int room = 4 << 20;
  // The result is not checked, as the socket still works with a smaller buffer.
  setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &room, sizeof room);
  if (bind(fd, found->ai_addr, found->ai_addrlen) != 0) {
    // The message is built before close, which may change errno.
    error = "cannot listen on " + platform::ShownName(address) + " port " + service + ": " + std::strerror(errno);
    ::close(fd);
    freeaddrinfo(list);
    return nullptr;
  }
  // found points into list, so the list can go only once bind has used it.
  freeaddrinfo(list);
  UdpSocket* s = new UdpSocket;
  s->fd = fd;
  // Non-blocking at both ends: the reader can drain the pipe until it is empty, and a wake never
  // waits on a full one.
  if (pipe2(s->wake, O_CLOEXEC | O_NONBLOCK) != 0) {
    error = std::string("cannot make a pipe: ") + std::strerror(errno);
    ::close(fd);
    delete s;
    return nullptr;
  }
  return s;
}

int UdpSocketPort(UdpSocket* s) {
  sockaddr_storage bound{};
  socklen_t length = sizeof bound;
  if (getsockname(s->fd, reinterpret_cast<sockaddr*>(&bound), &length) != 0) return 0;
  if (bound.ss_family == AF_INET) return ntohs(reinterpret_cast<sockaddr_in*>(&bound)->sin_port);
  if (bound.ss_family == AF_INET6) return ntohs(reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port);
  return 0;
}

// Tries to read first and polls only when nothing is there, then tries once more. There is one
// wait at most, so the timeout is not spent twice; a wake, a timeout or an interrupted poll
// returns 0, and the caller decides whether to call again.
long ReceiveDatagram(UdpSocket* s, uint8_t* buffer, size_t size, UdpPeer& from, int timeoutMilliseconds) {
  for (int attempt = 0; attempt < 2; attempt++) {
    sockaddr_storage peer{};
    socklen_t length = sizeof peer;
    // MSG_TRUNC: the datagram's own length, so an oversized one is known.
    ssize_t n = recvfrom(s->fd, buffer, size, MSG_TRUNC | MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&peer), &length);
    if (n >= 0) {
      from = UdpPeer{};
      // The kernel may report a longer address than the 28 bytes kept, so the copy is cut to what
      // fits.
      from.length = length > sizeof from.address ? static_cast<uint32_t>(sizeof from.address) : length;
      std::memcpy(from.address, &peer, from.length);
      return n;
    }
    if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return -1;
    if (attempt == 1) break;
    pollfd waits[2] = {{s->fd, POLLIN, 0}, {s->wake[0], POLLIN, 0}};
    int ready = poll(waits, 2, timeoutMilliseconds);
    if (ready < 0 && errno != EINTR) return -1;
    if (waits[1].revents & POLLIN) {
      char sink[64];
      // Takes out every waiting byte, so that several wakes end one wait and none is left to cut
      // the next one short.
      while (read(s->wake[0], sink, sizeof sink) > 0) {
      }
    }
    // When a wake and a datagram come together, the second attempt still reads the datagram.
    if (!(waits[0].revents & POLLIN)) break;
  }
  return 0;
}

void WakeUdpSocket(UdpSocket* s) {
  char one = 1;
  // A byte written before the wait begins stays in the pipe and ends that wait, so an early wake
  // is not lost. If the pipe is full the write fails, which does no harm: the bytes already there
  // wake the reader.
  ssize_t ignored = write(s->wake[1], &one, 1);
  (void)ignored;
}

bool SendDatagram(UdpSocket* s, const UdpPeer& to, const uint8_t* bytes, size_t count) {
  // A full send buffer gives false rather than a wait.
  ssize_t n = sendto(s->fd, bytes, count, MSG_DONTWAIT | MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(to.address),
                     to.length);
  return n == static_cast<ssize_t>(count);
}

bool PeerAt(const std::string& address, int port, UdpPeer& peer) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_DGRAM;
  // AI_NUMERICHOST keeps the resolver from looking up names, so a host name fails here without any
  // network traffic.
  hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
  addrinfo* found = nullptr;
  if (getaddrinfo(address.c_str(), std::to_string(port).c_str(), &hints, &found) != 0 || !found) return false;
  peer = UdpPeer{};
  peer.length = found->ai_addrlen > sizeof peer.address ? static_cast<uint32_t>(sizeof peer.address)
                                                        : static_cast<uint32_t>(found->ai_addrlen);
  std::memcpy(peer.address, found->ai_addr, peer.length);
  freeaddrinfo(found);
  return true;
}

// Frees the socket itself, so no other thread may still be in ReceiveDatagram or WakeUdpSocket
// with it.
void CloseUdpSocket(UdpSocket* s) {
  if (!s) return;
  ::close(s->fd);
  ::close(s->wake[0]);
  ::close(s->wake[1]);
  delete s;
}

void KeepEndingSignalsOffThisThread() {
  sigset_t ending;
  sigemptyset(&ending);
  for (int signo : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&ending, signo);
  // SIG_BLOCK adds to the thread's mask and leaves other blocked signals as they were; threads
  // started from this one inherit the mask.
  pthread_sigmask(SIG_BLOCK, &ending, nullptr);
}
