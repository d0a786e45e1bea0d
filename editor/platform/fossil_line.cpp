// SPDX-License-Identifier: MIT
#include "editor/platform/fossil_line.h"

#include <poll.h>

namespace {
// Routes the FOSSIL calls of a line and keeps the state behind their answers. Typed bytes go
// through take_typed, which queues them in input_ or, while checking_ is on, turns Ctrl-C and
// Ctrl-K into break_seen_. receive and break_check call pull_input before they answer, so what the
// device already holds counts.
constexpr std::uint8_t CTRL_C = 3, CTRL_K = 11;
}  // namespace

std::uint16_t FossilLine::call_active(std::uint8_t function, std::uint8_t argument) {
  switch (function) {
    case fossil::TRANSMIT:
      return transmit(argument);
    case fossil::RECEIVE:
      return receive();
    case fossil::STATUS:
      return status();
    case fossil::PURGE_OUTPUT:
      purge_output();
      return 0;
    case fossil::PURGE_INPUT:
      purge_input();
      return 0;
    case fossil::BREAK_CHECK:
      return break_check(argument);
    default:
      return 0;
  }
}

std::uint16_t FossilLine::call_line(std::uint8_t function, std::uint8_t argument,
                                    bool initialised) {
  if (initialised) return call_active(function, argument);
  return function == fossil::STATUS ? idle_status(carrier()) : 0;
}

std::uint16_t FossilLine::idle_status(bool carrier) {
  return STATUS_ALWAYS | (carrier ? fossil::STATUS_CARRIER : 0);
}

std::uint16_t FossilLine::line_status(bool carrier) const {
  std::uint16_t answer = idle_status(carrier);
  if (!input_.empty()) answer |= fossil::STATUS_INPUT;
  return answer;
}

void FossilLine::take_typed(std::uint8_t c) {
  if (checking_ && (c == CTRL_C || c == CTRL_K))
    break_seen_ = true;
  else
    input_.push_back(c);
}

void FossilLine::forget_line_state() {
  checking_ = false;
  break_seen_ = false;
  held_ = false;
  input_.clear();
}

std::uint16_t FossilLine::receive() {
  pull_input();
  // "With wait", but never past the end of the call.
  while (input_.empty() && carrier()) {
    // The 100 ms limit brings the loop back to carrier() while the device is silent, so a lost
    // carrier ends the wait.
    pollfd p{fd_, POLLIN, 0};
    poll(&p, 1, 100);
    pull_input();
  }
  if (input_.empty()) return 0;
  const std::uint8_t c = input_.front();
  input_.pop_front();
  return c;
}

std::uint16_t FossilLine::break_check(std::uint8_t argument) {
  // Set before pull_input, so that bytes arriving in this very call are sorted by the new setting.
  checking_ = (argument & 1) != 0;
  pull_input();
  hold_output((argument & 2) != 0);
  const std::uint16_t answer = break_seen_ ? 1 : 0;
  // A break is answered once; several since the last check count as one.
  break_seen_ = false;
  return answer;
}
