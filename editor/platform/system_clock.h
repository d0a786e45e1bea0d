// SPDX-License-Identifier: MIT
// The calendar clock of the machine.
#pragma once

#include "editor/platform/clock.h"

class SystemClock : public Clock {
 public:
  std::int64_t now() override;
  // Sleeps 10 ms.  Waiting on the inputs instead would spin once standard
  // input is a file that has ended, which always reads as ready.
  void idle() override;
  std::int64_t milliseconds() override;
  void sleep_ms(int ms) override;
};
