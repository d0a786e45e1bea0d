// SPDX-License-Identifier: MIT
#include "editor/platform/tty_fossil.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <chrono>
#include <cstdlib>

namespace {

// How long 01h waits for room before it gives the character up; the editor
// sends only after 03h has reported room, so this is a safety net.
constexpr auto TRANSMIT_WAIT = std::chrono::seconds(5);

int open_device(const std::string& name) {
  if (name.empty()) return -1;
  // Not as controlling terminal, and without waiting for carrier.
  return ::open(name.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
}

}  // namespace

bool set_raw_8bit(int fd) {
  termios t{};
  if (tcgetattr(fd, &t) != 0) return false;
  t.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL);
  t.c_oflag &= ~OPOST;
  t.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  t.c_cflag &= ~(CSIZE | PARENB);
  t.c_cflag |= CS8 | CREAD;
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  return tcsetattr(fd, TCSANOW, &t) == 0;
}

namespace {

bool hung_up_by_far_side(int fd) {
  pollfd p{fd, POLLIN, 0};
  return poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

// A serial port reports DCD.  A pseudo-terminal has no modem lines: its
// caller is there until the far side closes it.
bool read_carrier(int fd) {
  if (!isatty(fd)) return false;
  int lines = 0;
  if (ioctl(fd, TIOCMGET, &lines) == 0) return (lines & TIOCM_CAR) != 0;
  if (errno == ENOTTY || errno == EINVAL) return !hung_up_by_far_side(fd);
  return false;
}

}  // namespace

std::string fossil_device_name(std::int16_t port) {
  if (port < 0 || port > FOSSIL_MAX_PORT) return {};
  std::string variable = "COM" + std::to_string(port + 1);
  const char* device = std::getenv(variable.c_str());
  if (device != nullptr && *device != '\0') return device;
  return "/dev/ttyS" + std::to_string(port);
}

TtyFossil::~TtyFossil() { close_line(); }

std::string TtyFossil::device_name(std::int16_t port) const {
  return device_.empty() ? fossil_device_name(port) : device_;
}

void TtyFossil::close_line() {
  if (fd_ < 0) return;
  // A stopped transmitter would stay stopped for whoever uses the line next.
  if (held_) tcflow(fd_, TCOON);
  ::close(fd_);
  fd_ = -1;
  port_ = -1;
  held_ = false;
}

std::uint16_t TtyFossil::fossil_call(std::uint8_t function, std::uint8_t argument,
                                     std::int16_t port) {
  if (port < 0 || port > FOSSIL_MAX_PORT) return 0;
  if (function == fossil::INITIALIZE) return initialize(port);
  if (fd_ < 0 || port != port_) {
    // Before activation only the carrier can be asked for: the device is
    // opened just long enough to read it.
    if (function != fossil::STATUS) return 0;
    int fd = open_device(device_name(port));
    if (fd < 0) return 0;
    std::uint16_t answer = idle_status(read_carrier(fd));
    ::close(fd);
    return answer;
  }
  return call_active(function, argument);
}

std::uint16_t TtyFossil::initialize(std::int16_t port) {
  if (fd_ >= 0 && port == port_) return fossil::SIGNATURE;
  close_line();
  const std::string device = device_name(port);
  int fd = open_device(device);
  if (fd < 0) {
    problem_ = "cannot open " + device + ": " + std::strerror(errno);
    return 0;
  }
  if (!set_raw_8bit(fd)) {
    problem_ = "cannot set " + device + " to raw 8-bit mode: " + std::strerror(errno);
    ::close(fd);
    return 0;
  }
  problem_.clear();
  fd_ = fd;
  port_ = port;
  far_side_gone_ = false;
  forget_line_state();
  return fossil::SIGNATURE;
}

void TtyFossil::pull_input() {
  if (far_side_gone_) return;
  std::array<std::uint8_t, 256> bytes;
  while (input_.size() < INPUT_LIMIT) {
    std::size_t want = std::min(bytes.size(), INPUT_LIMIT - input_.size());
    ssize_t n = ::read(fd_, bytes.data(), want);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) return;
    if (n <= 0) {
      // End of file or EIO: the far side has hung up.
      far_side_gone_ = true;
      return;
    }
    for (ssize_t i = 0; i < n; ++i) take_typed(bytes[static_cast<std::size_t>(i)]);
  }
}

bool TtyFossil::carrier() {
  if (far_side_gone_) return false;
  if (read_carrier(fd_)) return true;
  if (hung_up_by_far_side(fd_)) far_side_gone_ = true;
  return false;
}

std::uint16_t TtyFossil::status() {
  pull_input();
  std::uint16_t answer = line_status(carrier());
  // Room means the kernel takes another byte now.  On a pseudo-terminal this
  // also reports a far side that has stopped reading, which the editor's
  // stall limit is there for.
  pollfd p{fd_, POLLOUT, 0};
  if (poll(&p, 1, 0) > 0 && (p.revents & POLLOUT)) answer |= fossil::STATUS_ROOM;
  int queued = 0;
  if (ioctl(fd_, TIOCOUTQ, &queued) == 0 && queued == 0) answer |= STATUS_OUTPUT_EMPTY;
  return answer;
}

std::uint16_t TtyFossil::transmit(std::uint8_t c) {
  auto deadline = std::chrono::steady_clock::now() + TRANSMIT_WAIT;
  while (!far_side_gone_) {
    ssize_t n = ::write(fd_, &c, 1);
    if (n == 1) break;
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN && std::chrono::steady_clock::now() < deadline) {
      pollfd p{fd_, POLLOUT, 0};
      poll(&p, 1, 100);
      continue;
    }
    if (n < 0 && errno == EIO) far_side_gone_ = true;
    break;
  }
  return status();
}

void TtyFossil::hold_output(bool hold) {
  if (hold == held_) return;
  // A device that refuses keeps only the flag: the editor pauses by not
  // sending anyway.
  tcflow(fd_, hold ? TCOOFF : TCOON);
  held_ = hold;
}

void TtyFossil::purge_output() { tcflush(fd_, TCOFLUSH); }

void TtyFossil::purge_input() {
  tcflush(fd_, TCIFLUSH);
  input_.clear();
}
