// SPDX-License-Identifier: MIT
// What the editor learns of the caller's terminal at start-up, before it
// writes anything to the line: the character set it shows, and its window
// where the line does not tell it (a serial line, a telnet client without
// NAWS).  The terminal is then asked where its cursor stands after a move
// to row and column 999, which it answers with its last row and column.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "editor/editor_state.h"

// How long the editor waits for a telnet client's answers to the opening,
// and for a terminal's answer to the size question.  A terminal that does
// not answer in time is taken to be 80 by 25; an answer that comes later is
// thrown away with whatever else was typed before the first screen.
inline constexpr std::int64_t NEGOTIATION_WAIT_MS = 1000;
inline constexpr std::int64_t SIZE_ANSWER_WAIT_MS = 1000;

// Saves the cursor, moves it as far as it goes, asks for its position and
// puts it back.
inline constexpr char WINDOW_SIZE_QUESTION[] = "\0337\033[999;999H\033[6n\0338";

void learn_caller_terminal(EditorState& ed);

// Reads a cursor position report (ESC [ row ; column R) out of the bytes
// the caller sends; every other byte is passed over.
class PositionReport {
 public:
  // The window the report tells, once its last byte has come.
  std::optional<WindowSize> take(std::uint8_t byte);

 private:
  std::string report_;  // the report so far, from its ESC
};
