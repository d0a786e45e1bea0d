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
  // Milliseconds on a clock that never jumps, for the short spans of key
  // timing: the rest of an escape sequence, keys that come together.
  virtual std::int64_t milliseconds() = 0;
  // A short wait of that many milliseconds while keys are being timed; not
  // the idle of a prompt that waits for its user.
  virtual void sleep_ms(int ms) = 0;
};
