// SPDX-License-Identifier: MIT
#include "tests/editor/network/loopback.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

// Sets up loopback sockets and moves bytes between them without threads. tcp_pair connects to a
// short-lived listener and accepts its own connection, while a Relay forwards data just when pump
// is called, draining both sides with take before writing with send_all. The Relay owns both
// descriptors and closes them once, in pump or in its destructor.
LoopbackListener::LoopbackListener() {
  fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof a;
  // The port is still 0 here, so bind picks a free one and getsockname writes it back; on failure
  // the port member stays 0.
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      ::listen(fd, 4) != 0 || ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length) != 0)
    return;
  port = ntohs(a.sin_port);
}

LoopbackListener::~LoopbackListener() {
  if (fd >= 0) ::close(fd);
}

int LoopbackListener::accept_one(int timeout_ms) {
  pollfd p{fd, POLLIN, 0};
  if (::poll(&p, 1, timeout_ms) <= 0) return -1;
  return ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
}

std::pair<int, int> tcp_pair() {
  LoopbackListener l;
  int a = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  to.sin_port = htons(l.port);
  // The listen backlog completes this connection before accept_one runs, so one thread can do
  // both.
  if (::connect(a, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) return {-1, -1};
  return {a, l.accept_one(5000)};
}

void allow_inherit(int fd) { ::fcntl(fd, F_SETFD, ::fcntl(fd, F_GETFD) & ~FD_CLOEXEC); }

bool send_all(int fd, const std::string& bytes) {
  std::size_t at = 0;
  while (at < bytes.size()) {
    // MSG_NOSIGNAL turns a closed peer into a false return instead of a SIGPIPE.
    ssize_t n = ::send(fd, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    at += static_cast<std::size_t>(n);
  }
  return true;
}

namespace {
// What fd has now, appended; false once it has closed.
bool take(int fd, std::string& into, std::string& log) {
  char chunk[4096];
  for (;;) {
    ssize_t n = ::recv(fd, chunk, sizeof chunk, MSG_DONTWAIT);
    if (n > 0) {
      into.append(chunk, static_cast<std::size_t>(n));
      log.append(chunk, static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    // An empty queue means still open; 0 from recv means the peer closed.
    return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
  }
}
}  // namespace

void Relay::pump() {
  if (!open) return;
  std::string up, down;
  const bool client_open = take(client, up, to_editor);
  const bool editor_open = take(editor, down, to_client);
  // Forwarded before the close below, so a closing side's last bytes are still passed on.
  send_all(editor, up);
  send_all(client, down);
  if (!client_open || !editor_open) {
    ::close(client);
    ::close(editor);
    open = false;
  }
}

Relay::~Relay() {
  if (!open) return;
  ::close(client);
  ::close(editor);
}
