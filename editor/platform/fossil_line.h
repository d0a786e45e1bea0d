// SPDX-License-Identifier: MIT
// What every FOSSIL line of the editor does the same, whatever carries it:
// the dispatch of an active line's functions, the typed-ahead queue with
// Ctrl-C and Ctrl-K taken out while checking, and the answers built from
// them.  A driver adds how its device is opened, read, written and held.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>

#include "editor/platform/fossil.h"

class FossilLine : public FossilDriver {
 protected:
  // FSC-0015 keeps bit 3 of the status always set.
  static constexpr std::uint16_t STATUS_ALWAYS = 0x0008;
  static constexpr std::uint16_t STATUS_OUTPUT_EMPTY = 0x4000;
  // Beyond this, typed-ahead bytes wait in the kernel's own queue.
  static constexpr std::size_t INPUT_LIMIT = 4096;

  // Transmit, receive, status, both purges and the break check of a line
  // that has been initialised; any other function answers 0.
  std::uint16_t call_active(std::uint8_t function, std::uint8_t argument);

  // The status of a line not yet initialised: carrier is all it tells.
  static std::uint16_t idle_status(bool carrier);
  // Every function but the initialisation, for a line that is there from
  // the start (a socket, the standard streams): before it is initialised
  // only the carrier can be asked for.
  std::uint16_t call_line(std::uint8_t function, std::uint8_t argument, bool initialised);
  // The bits that every status carries: always-set, carrier and input.
  std::uint16_t line_status(bool carrier) const;

  // A byte the caller typed: kept for the editor, or taken as a break.
  void take_typed(std::uint8_t c);
  // Nothing typed, no break seen, checking off, output not held.
  void forget_line_state();

  virtual std::uint16_t transmit(std::uint8_t c) = 0;
  virtual std::uint16_t status() = 0;
  virtual void purge_output() = 0;
  virtual void purge_input() = 0;
  // Takes what the device has for the queue now, never waiting.
  virtual void pull_input() = 0;
  virtual bool carrier() = 0;
  // Stops or restarts output as the break check's bit 1 asks.
  virtual void hold_output(bool hold) = 0;

  int fd_ = -1;
  bool checking_ = false;
  bool break_seen_ = false;
  bool held_ = false;
  // What the caller has typed and the editor not yet taken, less the
  // Ctrl-C and Ctrl-K that checking took out.
  std::deque<std::uint8_t> input_;

 private:
  std::uint16_t receive();
  std::uint16_t break_check(std::uint8_t argument);
};
