// The network: a TCP server's address resolved once, and one question to it
// answered by one line, all within a time limit (connect, send and
// receive share it). For Hamlib's rig daemon and servers like it.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/internal.h"
#include "platform/names.h"

// Turns a server's text address into socket addresses, then puts single questions to that server.
// ResolveNetworkAddress fills a NetworkAddress by way of getaddrinfo; AskNetworkLine later makes
// one absolute deadline from its limit and runs AskOnce without the station lock. AskOnce gets a
// socket from Connect, sends the request and reads up to the first line feed. The sockets are
// non-blocking, so connecting, sending and receiving wait in WaitFor against that same deadline.
static bool SplitHostPort(const std::string& text, std::string& host, std::string& port) {
  size_t colon;
  if (!text.empty() && text[0] == '[') {
    size_t close = text.find(']');
    if (close == std::string::npos || close + 1 >= text.size() || text[close + 1] != ':') return false;
    // For "[::1]:4532" close is 4, so the host is the 3 characters "::1" and colon becomes 5.
    host = text.substr(1, close - 1);
    colon = close + 1;
  } else {
    colon = text.rfind(':');
    if (colon == std::string::npos) return false;
    host = text.substr(0, colon);
    if (host.find(':') != std::string::npos) return false;  // an IPv6 address needs its brackets
  }
  port = text.substr(colon + 1);
  if (host.empty() || port.empty() || port.size() > 5) return false;
  // strtol alone would read "45x2" as 45 and take a sign; digits only, five at most, also keep it
  // from overflowing.
  for (char c : port)
    if (c < '0' || c > '9') return false;
  long number = std::strtol(port.c_str(), nullptr, 10);
  return number >= 1 && number <= 65535;
}

bool ResolveNetworkAddress(const std::string& hostPort, NetworkAddress& address, std::string& error) {
  std::string host, port;
  if (!SplitHostPort(hostPort, host, port)) {
    error = "'" + platform::ShownName(hostPort) +
            "' is not HOST:PORT (a port 1..65535; an IPv6 address in brackets: [::1]:4532)";
    return false;
  }
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* found = nullptr;
  int result = getaddrinfo(host.c_str(), port.c_str(), &hints, &found);
  if (result != 0 || !found) {
    // For EAI_SYSTEM the cause is in errno, so it is read before building the message can change
    // it.
    const char* reason = result == EAI_SYSTEM ? std::strerror(errno) : gai_strerror(result);
    error = "cannot find the host '" + platform::ShownName(host) + "': " + reason;
    return false;
  }
  address.name = hostPort;
  // A reused address loses its old entries here; a failed lookup returns earlier and leaves them
  // as they were.
  address.socketAddresses.clear();
  for (addrinfo* at = found; at; at = at->ai_next) {
    // The bytes are copied because freeaddrinfo releases the whole list below.
    const auto* bytes = reinterpret_cast<const uint8_t*>(at->ai_addr);
    address.socketAddresses.emplace_back(bytes, bytes + at->ai_addrlen);
  }
  freeaddrinfo(found);
  return true;
}

// Waits for events on fd until the deadline (MicrosecondsSinceStart);
// false on time-out.
static bool WaitFor(int fd, short events, int64_t deadline) {
  for (;;) {
    int64_t left = deadline - platform::MicrosecondsSinceStart();
    if (left <= 0) return false;
    pollfd wait{fd, events, 0};
    // Rounded up to whole milliseconds: 1 microsecond left waits 1 ms, where rounding down would
    // give 0 and spin. After EINTR the time left is worked out anew.
    int ready = poll(&wait, 1, static_cast<int>((left + 999) / 1000));
    if (ready > 0) return true;
    if (ready < 0 && errno != EINTR) return true;  // the call that follows says what is wrong
  }
}

// Connects to one of the addresses, in turn, before the deadline; -1 with
// error when none takes the connection.
static int Connect(const NetworkAddress& address, int64_t deadline, const std::string& limit, std::string& error) {
  for (const std::vector<uint8_t>& bytes : address.socketAddresses) {
    // The stored bytes are copied into a sockaddr_storage, which is large enough and aligned for
    // the address families.
    sockaddr_storage target{};
    std::memcpy(&target, bytes.data(), std::min(bytes.size(), sizeof target));
    int fd = socket(target.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
      error = std::string("cannot make a socket: ") + std::strerror(errno);
      continue;
    }
    int problem = 0;
    if (connect(fd, reinterpret_cast<sockaddr*>(&target), static_cast<socklen_t>(bytes.size())) != 0) {
      problem = errno;
      if (problem == EINPROGRESS) {
        if (!WaitFor(fd, POLLOUT, deadline)) {
          close(fd);
          error = "no connection within " + limit;
          // The addresses share the deadline, so after a time-out no time is left to try the next.
          return -1;
        }
        socklen_t size = sizeof problem;
        // A connection attempt that ended either way makes the socket ready; SO_ERROR replaces
        // EINPROGRESS with the outcome, 0 when connected.
        getsockopt(fd, SOL_SOCKET, SO_ERROR, &problem, &size);
      }
    }
    if (problem == 0) return fd;
    close(fd);
    // Each failure overwrites the one before, so the caller sees the reason of the last address
    // tried.
    error = std::strerror(problem);
  }
  return -1;
}

// One connection: the request sent, the first line of the answer read.
static bool AskOnce(const NetworkAddress& address, const std::string& request, int64_t deadline,
                   const std::string& limit, std::string& answer, std::string& error) {
  int fd = Connect(address, deadline, limit, error);
  if (fd < 0) return false;
  // Every failure after connecting goes through here, so the socket is closed before false is
  // returned.
  auto fail = [&](const std::string& reason) {
    error = reason;
    close(fd);
    return false;
  };
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  size_t sent = 0;
  while (sent < request.size()) {
    // send may take only part of the request, hence the offset. MSG_NOSIGNAL makes a closed
    // connection come back as EPIPE instead of raising SIGPIPE.
    ssize_t n = send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
    if (n > 0) {
      sent += static_cast<size_t>(n);
    } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
      if (!WaitFor(fd, POLLOUT, deadline)) return fail("no answer within " + limit);
    } else if (n < 0 && (errno == ECONNRESET || errno == EPIPE)) {
      return fail("closed without an answer");
    } else {
      return fail(std::string("cannot send: ") + std::strerror(errno));
    }
  }
  std::string received;
  for (;;) {
    size_t end = received.find('\n');
    if (end != std::string::npos) {
      // What follows the first line feed is dropped: "14025000\r\nRPRT 0\n" gives "14025000".
      answer = received.substr(0, end);
      if (!answer.empty() && answer.back() == '\r') answer.pop_back();
      close(fd);
      return true;
    }
    // Checked before each read of at most 512 bytes, so received never grows past 4096 + 512 =
    // 4608 bytes.
    if (received.size() > 4096) return fail("an answer line longer than 4096 bytes");
    char bytes[512];
    ssize_t n = recv(fd, bytes, sizeof bytes, 0);
    if (n > 0) {
      received.append(bytes, static_cast<size_t>(n));
    } else if (n == 0 || errno == ECONNRESET) {
      // Part of a line does not count: "14025" and then a close ends here too.
      return fail("closed without an answer");
    } else if (errno == EAGAIN || errno == EINTR) {
      if (!WaitFor(fd, POLLIN, deadline)) return fail("no answer within " + limit);
    } else {
      return fail(std::string("cannot receive: ") + std::strerror(errno));
    }
  }
}

bool AskNetworkLine(const NetworkAddress& address, const std::string& request, int limitMilliseconds,
                    std::string& answer, std::string& error) {
  if (address.Empty()) {
    error = "no address";
    return false;
  }
  // 300 ms become 300000 microseconds; widening before the multiplication keeps a large limit from
  // overflowing int.
  int64_t deadline = platform::MicrosecondsSinceStart() + static_cast<int64_t>(limitMilliseconds) * 1000;
  std::string limit = std::to_string(limitMilliseconds) + " ms";
  bool answered = false;
  platform::WithoutStationLock([&] { answered = AskOnce(address, request, deadline, limit, answer, error); });
  return answered;
}
