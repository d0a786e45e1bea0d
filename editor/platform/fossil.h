// SPDX-License-Identifier: MIT
// The serial line as a FOSSIL driver presents it: one dispatch point that
// takes a function number, an argument byte and a port number and answers
// with a word.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "editor/platform/window_size.h"

namespace fossil {
inline constexpr std::uint8_t TRANSMIT = 0x01;    // send one character (argument)
inline constexpr std::uint8_t RECEIVE = 0x02;     // answer: the character in the low byte
inline constexpr std::uint8_t STATUS = 0x03;      // answer: the status bits below
inline constexpr std::uint8_t INITIALIZE = 0x04;  // answer: SIGNATURE when a driver answers
inline constexpr std::uint8_t PURGE_OUTPUT = 0x09;
inline constexpr std::uint8_t PURGE_INPUT = 0x0A;
inline constexpr std::uint8_t BREAK_CHECK = 0x10;  // argument bit 0 checking on, bit 1 hold output;
                                                   // answer bit 0: ^C or ^K received
inline constexpr std::uint16_t SIGNATURE = 0x1954;
inline constexpr std::uint16_t STATUS_CARRIER = 0x0080;
inline constexpr std::uint16_t STATUS_INPUT = 0x0100;
inline constexpr std::uint16_t STATUS_ROOM = 0x2000;
}  // namespace fossil

// What the caller's terminal shows: the code page of the user file, or
// Unicode in UTF-8.
enum class CharacterSet { Cp437, Utf8 };

class FossilDriver {
 public:
  virtual ~FossilDriver() = default;
  virtual std::uint16_t fossil_call(std::uint8_t function, std::uint8_t argument,
                                    std::int16_t port) = 0;
  // The caller's window, where the line tells it (a telnet client's NAWS);
  // a serial line does not, and the editor asks the terminal itself.
  virtual std::optional<WindowSize> window_size() { return std::nullopt; }
  // The caller's character set, as far as the line knows it: a telnet
  // client names its terminal; anything else is taken to show CP437.
  virtual CharacterSet character_set() { return CharacterSet::Cp437; }
  // Whether the line has learnt what it will of the caller's terminal; a
  // telnet client answers the questions of the connection's opening a
  // moment after it.
  virtual bool terminal_known() { return true; }
  // Nobody is on the line: the caller sits at the console, as in the local
  // session of a drop file.
  virtual bool caller_at_console() { return false; }
  // Why the last activation (function 04h) found no line, where the driver
  // can tell: "COM1=socket:977: handle 977 is not a connected socket".
  virtual std::string activation_problem() { return ""; }
};
