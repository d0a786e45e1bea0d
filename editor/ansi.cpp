// SPDX-License-Identifier: MIT
// Cursor positioning and clearing for the full-screen mode, and the two
// places (message row, prompt row) that differ between the layouts.
#include "editor/ansi.h"

#include "editor/terminal.h"

void cursor_to(EditorState& ed, int row, int column) {
  ed.text_buffer.format("\033[%d;%df", row, column);
  put_buffer(ed);
}

void clear_to_line_end(EditorState& ed) { put_text(ed, "\033[0K"); }

void clear_line_at(EditorState& ed, int row) {
  cursor_to(ed, row, 1);
  clear_to_line_end(ed);
}

void clear_from_row(EditorState& ed, int row) {
  for (int r = row; r <= 25; ++r) clear_line_at(ed, r);
  cursor_to(ed, row, 1);
}

// xterm-family terminals leave the cursor where it was on a clear, so it is
// sent home as well.
void clear_screen(EditorState& ed) { put_text(ed, "\033[2J\033[H"); }

void show_message(EditorState& ed) { show_message(ed, ed.text_buffer.view()); }

void show_message(EditorState& ed, std::string_view message) {
  if (ed.full_screen) {
    // Fixed text rather than cursor_to, so a message in text_buffer
    // survives.
    put_text(ed, "\033[16;1f");
    clear_to_line_end(ed);
  }
  put_text(ed, message);
  ed.row16_pending = true;
}

void start_prompt(EditorState& ed) {
  if (ed.full_screen) {
    cursor_to(ed, 18, 1);
  } else {
    put_newline(ed);
  }
}
