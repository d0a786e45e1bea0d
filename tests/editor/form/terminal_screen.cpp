// SPDX-License-Identifier: MIT
#include "tests/editor/form/terminal_screen.h"

#include <vterm.h>

#include <cstdint>

#include "common/code_page_437.h"

// Puts a libvterm terminal behind a small reading interface: feed() hands it output bytes, and
// row() turns its cell grid back into text, which rows() and dump() build on. The handle made here
// stays with the object until the destructor frees it, and the screen layer is reset before cells
// are read.
TerminalScreen::TerminalScreen(bool utf8) : vt_(vterm_new(ROWS, COLUMNS)), utf8_(utf8) {
  // Without utf8 the tests keep to ASCII, and any other character reads as
  // a question mark.
  vterm_set_utf8(vt_, utf8 ? 1 : 0);
  VTermScreen* screen = vterm_obtain_screen(vt_);
  vterm_screen_reset(screen, 1);
}

TerminalScreen::~TerminalScreen() { vterm_free(vt_); }

void TerminalScreen::feed(std::string_view bytes) {
  vterm_input_write(vt_, bytes.data(), bytes.size());
}

std::string TerminalScreen::row(int r) const {
  const VTermScreen* screen = vterm_obtain_screen(vt_);
  std::string text;
  for (int c = 0; c < COLUMNS; ++c) {
    VTermScreenCell cell{};
    // libvterm counts from 0, so the 1-based row 25 is read from cell row 24.
    vterm_screen_get_cell(screen, VTermPos{r - 1, c}, &cell);
    const std::uint32_t ch = cell.chars[0];
    // A cell never written holds 0 and reads as a blank, so the trim below drops it at the end of
    // a row.
    if (ch >= 128 && utf8_)
      append_utf8(text, ch);
    else
      text.push_back(ch == 0 ? ' ' : ch < 128 ? static_cast<char>(ch) : '?');
  }
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

std::vector<std::string> TerminalScreen::rows() const {
  std::vector<std::string> all;
  for (int r = 1; r <= ROWS; ++r) all.push_back(row(r));
  return all;
}

std::string TerminalScreen::dump() const {
  std::string text;
  for (int r = 1; r <= ROWS; ++r) {
    text += (r < 10 ? " " : "") + std::to_string(r) + "|" + row(r) + "\n";
  }
  return text;
}

int TerminalScreen::cursor_row() const {
  VTermPos pos{};
  vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
  return pos.row + 1;
}

int TerminalScreen::cursor_column() const {
  VTermPos pos{};
  vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
  return pos.col + 1;
}
