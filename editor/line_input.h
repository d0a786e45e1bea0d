// SPDX-License-Identifier: MIT
// The editor's one routine for typed answers.
#pragma once

#include "editor/editor_state.h"

// Edits one line of at most size - 1 characters from the allowed set (none:
// the printable characters 32 to 126).  dest holds the current value, which
// only Ctrl-R brings back, and is changed only when a line is entered.
enum class LineEnd {
  Entered,         // ENTER on a non-empty line: dest now holds it
  NothingEntered,  // ENTER on an empty line, or ESC ESC
  NoMemory,        // no room for the line being edited
};
LineEnd line_input(EditorState& ed, int size, char* dest, const char* allowed);

// Sends the text from position to its end, then blanks, then backspaces back
// to position.
void redraw_tail(EditorState& ed, const char* buffer, int position, int blanks);
