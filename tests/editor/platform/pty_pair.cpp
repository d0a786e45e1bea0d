// SPDX-License-Identifier: MIT
#include "tests/editor/platform/pty_pair.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>

// Opens a pseudo-terminal master, which the object owns and closes, and keeps the slave's device
// name for others to open. A failed step leaves slave_name empty; master is negative only when the
// open itself failed.
PtyPair::PtyPair() {
  master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return;
  const char* name = ptsname(master);
  if (name != nullptr) slave_name = name;
}

PtyPair::~PtyPair() { close_master(); }

void PtyPair::close_master() {
  if (master >= 0) ::close(master);
  // With -1 stored, the destructor does nothing after an earlier hang-up and cannot close a reused
  // descriptor number.
  master = -1;
}

std::string read_until(int fd, const std::string& expected, int timeout_ms) {
  using clock = std::chrono::steady_clock;
  auto deadline = clock::now() + std::chrono::milliseconds(timeout_ms);
  std::string got;
  while (got.find(expected) == std::string::npos) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now());
    if (left.count() <= 0) break;
    pollfd p{fd, POLLIN, 0};
    // A timeout or interrupted poll returns to the loop head, where the deadline decides.
    if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
    std::array<char, 256> bytes;
    ssize_t n = ::read(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    // End of file or an error ends the wait early, and what has arrived is still returned.
    if (n <= 0) break;
    got.append(bytes.data(), static_cast<std::size_t>(n));
  }
  return got;
}

void write_all(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}
