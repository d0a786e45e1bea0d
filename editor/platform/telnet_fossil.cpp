// SPDX-License-Identifier: MIT
#include "editor/platform/telnet_fossil.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>

namespace {

// Output the kernel has not taken yet.  Past this there is no room, so a
// caller who stops reading runs into the editor's stall limit.
constexpr std::size_t OUTPUT_ROOM = 256;
// Negotiation answers beyond this are dropped: a peer that floods requests
// and reads nothing must not make the editor hold its flood.
constexpr std::size_t PROTOCOL_LIMIT = 4096;

// MSG_DONTWAIT instead of O_NONBLOCK: the socket's file status is shared
// with the board that passed it, and stays as the board left it.
constexpr int RECV_FLAGS = MSG_DONTWAIT;
constexpr int SEND_FLAGS = MSG_DONTWAIT | MSG_NOSIGNAL;

}  // namespace

bool is_connected_stream_socket(int fd) {
  if (fd < 0 || fcntl(fd, F_GETFD) < 0) return false;
  int type = 0;
  socklen_t length = sizeof type;
  if (getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &length) != 0 || type != SOCK_STREAM) return false;
  sockaddr_storage peer{};
  socklen_t peer_length = sizeof peer;
  return getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peer_length) == 0;
}

TelnetFossil::TelnetFossil(int fd, bool owned, SocketProtocol protocol)
    : owned_(owned), telnet_(protocol == SocketProtocol::Telnet) {
  fd_ = fd;
}

TelnetFossil::~TelnetFossil() {
  if (fd_ < 0) return;
  if (active_ && !gone_) flush();
  if (owned_) ::close(fd_);
}

std::uint16_t TelnetFossil::fossil_call(std::uint8_t function, std::uint8_t argument,
                                        std::int16_t) {
  if (function == fossil::INITIALIZE) return initialize();
  return call_line(function, argument, active_);
}

CharacterSet TelnetFossil::character_set() {
  const std::optional<std::string>& type = codec_.terminal_type();
  return type && utf8_terminal_type(*type) ? CharacterSet::Utf8 : CharacterSet::Cp437;
}

std::uint16_t TelnetFossil::initialize() {
  if (active_) return fossil::SIGNATURE;
  if (!is_connected_stream_socket(fd_)) return 0;
  // The external editor started with -E must not hold the caller's line.
  fcntl(fd_, F_SETFD, fcntl(fd_, F_GETFD) | FD_CLOEXEC);
  active_ = true;
  if (telnet_) queue(codec_.opening(), true);
  flush();
  return fossil::SIGNATURE;
}

// Reads what the connection has now, until it closes.
void TelnetFossil::pull_input() {
  std::array<char, 512> bytes;
  while (!gone_ && input_.size() < INPUT_LIMIT) {
    ssize_t n = ::recv(fd_, bytes.data(), bytes.size(), RECV_FLAGS);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    if (n <= 0) {
      // End of stream, or reset: the caller has hung up.
      gone_ = true;
      break;
    }
    take(std::string_view(bytes.data(), static_cast<std::size_t>(n)));
  }
}

void TelnetFossil::take(std::string_view bytes) {
  if (!telnet_) {
    for (char ch : bytes) take_typed(static_cast<std::uint8_t>(ch));
    return;
  }
  TelnetInput in;
  codec_.receive(bytes, in);
  if (!in.replies.empty()) queue(std::move(in.replies), true);
  if (in.break_requested && checking_) break_seen_ = true;
  for (char ch : in.data) take_typed(static_cast<std::uint8_t>(ch));
}

void TelnetFossil::queue(std::string bytes, bool protocol) {
  if (protocol && unsent() > PROTOCOL_LIMIT) return;
  output_.push_back(Unit{std::move(bytes), protocol});
}

std::size_t TelnetFossil::unsent() const {
  std::size_t n = 0;
  for (const Unit& u : output_) n += u.bytes.size();
  return n - front_sent_;
}

// Hands the kernel as much of the queue as it takes now.  Held, nothing
// goes out, as a stopped transmitter sends nothing.
void TelnetFossil::flush() {
  std::array<char, 1024> chunk;
  while (!held_ && !gone_ && !output_.empty()) {
    std::size_t length = 0, skip = front_sent_;
    for (const Unit& u : output_) {
      const std::size_t take = std::min(u.bytes.size() - skip, chunk.size() - length);
      std::copy_n(u.bytes.data() + skip, take, chunk.data() + length);
      length += take;
      skip = 0;
      if (length == chunk.size()) break;
    }
    ssize_t n = ::send(fd_, chunk.data(), length, SEND_FLAGS);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      if (errno != EAGAIN && errno != EWOULDBLOCK) gone_ = true;
      return;
    }
    auto sent = static_cast<std::size_t>(n);
    while (sent > 0) {
      const std::size_t left = output_.front().bytes.size() - front_sent_;
      if (sent < left) {
        front_sent_ += sent;
        break;
      }
      sent -= left;
      output_.pop_front();
      front_sent_ = 0;
    }
  }
}

bool TelnetFossil::carrier() {
  if (gone_) return false;
  pollfd p{fd_, POLLIN | POLLRDHUP, 0};
  if (poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL | POLLRDHUP))) gone_ = true;
  return !gone_;
}

std::uint16_t TelnetFossil::status() {
  pull_input();
  flush();
  std::uint16_t answer = line_status(carrier());
  const std::size_t waiting = unsent();
  if (waiting < OUTPUT_ROOM) answer |= fossil::STATUS_ROOM;
  if (waiting == 0) answer |= STATUS_OUTPUT_EMPTY;
  return answer;
}

std::uint16_t TelnetFossil::transmit(std::uint8_t c) {
  std::string bytes;
  if (telnet_)
    codec_.encode(c, bytes);
  else
    bytes.push_back(static_cast<char>(c));
  queue(std::move(bytes), false);
  flush();
  return status();
}

void TelnetFossil::hold_output(bool hold) {
  held_ = hold;
  flush();
}

// What the kernel has taken is on its way; the rest is dropped, except the
// remainder of a character half sent (a lone IAC would swallow the next
// byte) and the negotiation the other side waits for.
void TelnetFossil::purge_output() {
  std::deque<Unit> kept;
  for (std::size_t i = 0; i < output_.size(); ++i) {
    if ((i == 0 && front_sent_ > 0) || output_[i].protocol) kept.push_back(std::move(output_[i]));
  }
  output_ = std::move(kept);
}

// Everything the caller has typed so far is dropped; the commands among it
// are still taken, so the protocol stays in step.
void TelnetFossil::purge_input() {
  for (int rounds = 0; rounds < 64; ++rounds) {
    pull_input();
    const bool more = input_.size() >= INPUT_LIMIT;
    input_.clear();
    if (!more) break;
  }
}
