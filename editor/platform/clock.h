// SPDX-License-Identifier: MIT
// Calendar time for the editor's time limits.
#pragma once

#include <cstdint>

class Clock {
 public:
  virtual ~Clock() = default;
  // Calendar time in whole seconds.
  virtual std::int64_t now() = 0;
  // Nothing is there yet: give the processor away for a moment (about
  // 10 ms) before the next poll.  A test clock moves time forward instead.
  virtual void idle() = 0;
};
