// SPDX-License-Identifier: MIT
#include "editor/platform/system_clock.h"

#include <chrono>
#include <ctime>

// Takes calendar seconds from the adjustable system clock but intervals from the steady one;
// pauses block the calling thread.
std::int64_t SystemClock::now() { return static_cast<std::int64_t>(std::time(nullptr)); }

void SystemClock::idle() {
  timespec pause{0, 10 * 1000 * 1000};
  // A handled signal ends the pause early.
  nanosleep(&pause, nullptr);
}

// The starting point is arbitrary, so only differences between calls mean anything.
std::int64_t SystemClock::milliseconds() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void SystemClock::sleep_ms(int ms) {
  timespec pause{0, static_cast<long>(ms) * 1000 * 1000};
  nanosleep(&pause, nullptr);
}
