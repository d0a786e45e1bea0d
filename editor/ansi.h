// SPDX-License-Identifier: MIT
// The screen control of the full-screen mode: the only ANSI sequences the
// editor sends outside the form's own updates.  Each goes out through the
// terminal output like any other text.
#pragma once

#include <string_view>

#include "editor/editor_state.h"

// Formats its sequence into text_buffer, so it destroys what that held.
void cursor_to(EditorState& ed, int row, int column);
void clear_to_line_end(EditorState& ed);
// Column 1 of the row, cleared; the cursor stays there.
void clear_line_at(EditorState& ed, int row);
// Rows row to 25 cleared, the cursor left at column 1 of row.
void clear_from_row(EditorState& ed, int row);
void clear_screen(EditorState& ed);

// The message in text_buffer: on row 16 in full-screen mode (marked for
// clearing at the next command key), else where the cursor is.
void show_message(EditorState& ed);
// The same for a message of its own, which may be longer than
// text_buffer holds (a path and a reason).
void show_message(EditorState& ed, std::string_view message);
// Where a command's prompt starts: row 18 in full-screen mode, else a new
// line.
void start_prompt(EditorState& ed);
