// SPDX-License-Identifier: MIT
#include "editor/platform/system_clock.h"

#include <ctime>

std::int64_t SystemClock::now() { return static_cast<std::int64_t>(std::time(nullptr)); }

void SystemClock::idle() {
  timespec pause{0, 10 * 1000 * 1000};
  nanosleep(&pause, nullptr);
}
