// SPDX-License-Identifier: MIT
#include "editor/platform/telnet_listener.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

constexpr KeyCode ESCAPE = 27;
// The accept loop wakes at least this often, in milliseconds, so Escape or a lost console is
// noticed while no caller comes.
constexpr int POLL_MS = 100;

// Gives the address as digits, with no name lookup. With the port, an IPv6 address is bracketed so
// its own colons stay apart from the port's: [::1]:23. Without the port it is bare, the form
// is_loopback_address can parse.
std::string numeric_name(const sockaddr* address, socklen_t length, bool with_port) {
  char host[NI_MAXHOST] = "?", service[NI_MAXSERV] = "?";
  getnameinfo(address, length, host, sizeof host, service, sizeof service,
              NI_NUMERICHOST | NI_NUMERICSERV);
  const bool v6 = address->sa_family == AF_INET6;
  std::string name;
  if (v6 && with_port) name += '[';
  name += host;
  if (v6 && with_port) name += ']';
  if (with_port) name.append(":").append(service);
  return name;
}

// The addresses of the setting's address and port; none, and why, when it
// names no address.
addrinfo* resolve(const LineSetting& setting, int flags, std::string* problem) {
  addrinfo hints{};
  // Both address families are allowed, so the list may mix IPv4 and IPv6 entries; the callers try
  // them in order and release the list with freeaddrinfo.
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = flags | AI_NUMERICSERV;
  addrinfo* found = nullptr;
  const std::string port = std::to_string(setting.port);
  if (int rc = getaddrinfo(setting.text.c_str(), port.c_str(), &hints, &found); rc != 0) {
    *problem = std::string("no such address: ") + gai_strerror(rc);
    return nullptr;
  }
  return found;
}

// The outcome of listen_on: with fd at -1 only problem means anything, otherwise the receiver owns
// fd and must close it.
struct Listening {
  int fd = -1;
  std::string where;  // the address and port as bound
  bool loopback = true;
  std::string problem;
};

Listening listen_on(const LineSetting& setting) {
  Listening l;
  addrinfo* found = resolve(setting, AI_PASSIVE, &l.problem);
  if (found == nullptr) return l;
  int error = 0;
  for (addrinfo* a = found; a != nullptr && l.fd < 0; a = a->ai_next) {
    int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) {
      error = errno;
      continue;
    }
    const int on = 1;
    // Lets bind succeed while connections of an earlier run on the same port still linger in
    // TIME_WAIT.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (::bind(fd, a->ai_addr, a->ai_addrlen) != 0 || ::listen(fd, 1) != 0) {
      error = errno;
      ::close(fd);
      continue;
    }
    l.fd = fd;
    sockaddr_storage bound{};
    socklen_t length = sizeof bound;
    // The kernel is asked for the bound address because a port of 0 in the setting makes it choose
    // one; the operator then sees the real number.
    getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &length);
    l.where = numeric_name(reinterpret_cast<sockaddr*>(&bound), length, true);
    l.loopback =
        is_loopback_address(numeric_name(reinterpret_cast<sockaddr*>(&bound), length, false));
  }
  freeaddrinfo(found);
  // With several addresses tried, the error told is that of the last one that failed.
  if (l.fd < 0) l.problem = std::string("cannot listen there: ") + std::strerror(error);
  return l;
}

// `who` is the verb phrase that completes the sentence: "connects" for a listener, "answers there"
// for an outgoing connection.
std::string not_loopback_warning(const std::string& where, const char* who) {
  return "Warning: " + where + " is not a loopback address. Whoever " + who +
         " can edit every user, passwords included.\r\n";
}

// One connection attempt, waited for at most CONNECT_WAIT_MS.
int connect_within(const addrinfo* a, int* error) {
  // Non-blocking from the start, so that connect returns at once with EINPROGRESS and the poll
  // below can bound the wait.
  int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
  if (fd < 0) {
    *error = errno;
    return -1;
  }
  if (::connect(fd, a->ai_addr, a->ai_addrlen) != 0) {
    if (errno != EINPROGRESS) {
      *error = errno;
      ::close(fd);
      return -1;
    }
    pollfd p{fd, POLLOUT, 0};
    int result = 0;
    socklen_t length = sizeof result;
    if (::poll(&p, 1, CONNECT_WAIT_MS) <= 0) {
      // Writable only means the attempt is over; SO_ERROR tells whether it succeeded, with 0 for a
      // connection.
      result = ETIMEDOUT;
    } else if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &result, &length) != 0) {
      result = errno;
    }
    if (result != 0) {
      *error = result;
      ::close(fd);
      return -1;
    }
  }
  // The line reads and writes with MSG_DONTWAIT; the socket itself blocks,
  // as any other the editor is given.
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

// Escape, or the console going away, ends the wait.
bool operator_gave_up(Console& console) {
  if (console.hung_up()) return true;
  // Takes every key typed so far until an Escape turns up; the other keys are discarded.
  while (console.key_waiting())
    if (console.read_key() == ESCAPE) return true;
  return false;
}

}  // namespace

// Expects bare digits, without brackets or port. Text that parses as neither family counts as not
// loopback, so the callers show the warning.
bool is_loopback_address(const std::string& numeric_address) {
  in_addr v4{};
  if (inet_pton(AF_INET, numeric_address.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  in6_addr v6{};
  if (inet_pton(AF_INET6, numeric_address.c_str(), &v6) != 1) return false;
  if (IN6_IS_ADDR_LOOPBACK(&v6)) return true;
  return IN6_IS_ADDR_V4MAPPED(&v6) && v6.s6_addr[12] == 127;
}

// Ends in one of three ways: a connection in fd, a problem when listening failed, or neither when
// the operator gave up.
CallerWait wait_for_caller(const LineSetting& setting, Console& console) {
  CallerWait wait;
  Listening l = listen_on(setting);
  if (l.fd < 0) {
    wait.problem = l.problem;
    return wait;
  }
  if (!l.loopback) console.write(not_loopback_warning(l.where, "connects"));
  console.write("Waiting for a caller on " + l.where + " (Escape gives up)...\r\n");
  while (wait.fd < 0) {
    if (operator_gave_up(console)) {
      console.write("No caller taken.\r\n");
      break;
    }
    pollfd p{l.fd, POLLIN, 0};
    if (::poll(&p, 1, POLL_MS) <= 0) continue;
    sockaddr_storage peer{};
    socklen_t length = sizeof peer;
    // A failed accept leaves fd at -1, so the loop simply waits for the next caller.
    wait.fd = ::accept4(l.fd, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_CLOEXEC);
    if (wait.fd >= 0)
      console.write("Caller connected from " +
                    numeric_name(reinterpret_cast<sockaddr*>(&peer), length, true) + ".\r\n");
  }
  // One caller only: nobody else can connect while the editor runs.
  ::close(l.fd);
  return wait;
}

CallerWait connect_to_board(const LineSetting& setting, Console& console) {
  CallerWait wait;
  addrinfo* found = resolve(setting, 0, &wait.problem);
  if (found == nullptr) return wait;
  int error = 0;
  // Each address gets its own CONNECT_WAIT_MS, so two silent ones can take ten seconds together.
  for (addrinfo* a = found; a != nullptr && wait.fd < 0; a = a->ai_next) {
    const std::string where = numeric_name(a->ai_addr, a->ai_addrlen, true);
    if (!is_loopback_address(numeric_name(a->ai_addr, a->ai_addrlen, false)))
      console.write(not_loopback_warning(where, "answers there"));
    wait.fd = connect_within(a, &error);
    if (wait.fd < 0) wait.problem = "cannot connect to " + where + ": " + std::strerror(error);
  }
  freeaddrinfo(found);
  // An earlier address may have failed and left its text here before a later one connected.
  if (wait.fd >= 0) wait.problem.clear();
  return wait;
}
