// SPDX-License-Identifier: MIT
#include "editor/platform/stdio_fossil.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>

#include "editor/platform/tty_fossil.h"

namespace {

bool is_open(int fd) { return fcntl(fd, F_GETFD) >= 0; }

// The far end has gone from this side of the pipe or terminal.
bool closed_by_far_end(int fd, short events) {
  pollfd p{fd, events, 0};
  if (poll(&p, 1, 0) <= 0) return false;
  if (p.revents & (POLLERR | POLLNVAL)) return true;
  // Hung up with nothing left to read: what was written before still
  // counts, since it was typed before the caller went.
  return (p.revents & POLLHUP) && !(p.revents & POLLIN);
}

}  // namespace

StdioFossil::StdioFossil() : out_fd_(STDOUT_FILENO) { fd_ = STDIN_FILENO; }

StdioFossil::~StdioFossil() {
  // A stopped transmitter would stay stopped for the board.
  if (held_ && terminal_) tcflow(out_fd_, TCOON);
}

std::uint16_t StdioFossil::fossil_call(std::uint8_t function, std::uint8_t argument, std::int16_t) {
  if (function == fossil::INITIALIZE) return initialize();
  return call_line(function, argument, active_);
}

std::uint16_t StdioFossil::initialize() {
  if (active_) return fossil::SIGNATURE;
  if (!is_open(fd_) || !is_open(out_fd_)) return 0;
  terminal_ = isatty(fd_) != 0;
  if (terminal_ && !set_raw_8bit(fd_)) return 0;
  active_ = true;
  forget_line_state();
  return fossil::SIGNATURE;
}

std::optional<WindowSize> StdioFossil::window_size() {
  winsize ws{};
  for (int fd : {fd_, out_fd_}) {
    if (isatty(fd) && ioctl(fd, TIOCGWINSZ, &ws) == 0 && usable_window(ws.ws_col, ws.ws_row))
      return WindowSize{ws.ws_col, ws.ws_row};
  }
  return std::nullopt;
}

// Only what is there now: a poll first, so that a pipe shared with the
// board keeps its blocking mode.
void StdioFossil::pull_input() {
  std::array<std::uint8_t, 256> bytes;
  while (!gone_ && input_.size() < INPUT_LIMIT) {
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, 0) <= 0 || !(p.revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL))) return;
    const std::size_t want = std::min(bytes.size(), INPUT_LIMIT - input_.size());
    const ssize_t n = ::read(fd_, bytes.data(), want);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) return;
    if (n <= 0) {
      // End of input, or EIO from a terminal that has hung up.
      gone_ = true;
      return;
    }
    for (ssize_t i = 0; i < n; ++i) take_typed(bytes[static_cast<std::size_t>(i)]);
  }
}

bool StdioFossil::carrier() {
  if (gone_) return false;
  if (closed_by_far_end(out_fd_, POLLOUT) || closed_by_far_end(fd_, POLLIN)) gone_ = true;
  return !gone_;
}

bool StdioFossil::output_room() {
  pollfd p{out_fd_, POLLOUT, 0};
  return poll(&p, 1, 0) > 0 && (p.revents & POLLOUT);
}

std::uint16_t StdioFossil::status() {
  pull_input();
  std::uint16_t answer = line_status(carrier());
  if (output_room()) answer |= fossil::STATUS_ROOM;
  return answer;
}

// The editor sends only after the status reported room, so the write takes
// the byte at once.
std::uint16_t StdioFossil::transmit(std::uint8_t c) {
  while (!gone_) {
    const ssize_t n = ::write(out_fd_, &c, 1);
    if (n == 1) break;
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) {
      pollfd p{out_fd_, POLLOUT, 0};
      poll(&p, 1, 100);
      continue;
    }
    gone_ = true;  // EPIPE, EIO: the board has closed the caller's side
  }
  return status();
}

// Held, nothing goes out: a terminal's output is stopped, and on a pipe
// the editor simply does not send (the status shows no room).
void StdioFossil::hold_output(bool hold) {
  if (hold == held_) return;
  if (terminal_) tcflow(out_fd_, hold ? TCOOFF : TCOON);
  held_ = hold;
}

void StdioFossil::purge_output() {
  if (terminal_) tcflush(out_fd_, TCOFLUSH);
}

void StdioFossil::purge_input() {
  if (terminal_) tcflush(fd_, TCIFLUSH);
  pull_input();
  input_.clear();
}
