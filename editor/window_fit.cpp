// SPDX-License-Identifier: MIT
#include "editor/window_fit.h"

#include <cstdio>
#include <string>

#include "editor/terminal.h"

namespace {

// The line between the two numbers is the multiplication sign, which the
// DOS code page of the output path does not have: the console gets it in
// its own character set, a caller the nearest letter.
std::string window_too_small_text(WindowSize size, const char* times) {
  char text[120];
  std::snprintf(text, sizeof text,
                "Full-screen mode needs a window of at least %d%s%d; this one is %d%s%d.",
                FORM_WINDOW.columns, times, FORM_WINDOW.rows, size.columns, times, size.rows);
  return text;
}

void say_window_too_small(EditorState& ed, WindowSize size) {
  if (ed.offline) {
    ed.io.console->write_text(window_too_small_text(size, "\xC3\x97") + "\r\n");
    return;
  }
  put_text(ed, window_too_small_text(size, "x") + "\n");
}

}  // namespace

WindowSize display_size(EditorState& ed) {
  if (ed.offline) return ed.io.console->window_size();
  // What the line tells (NAWS, always the latest), else what the terminal
  // answered at start-up.  A caller's program that says 0 by 0 (or nothing
  // usable) is taken to be the 80 by 25 terminal the form was made for.
  std::optional<WindowSize> told = ed.io.fossil ? ed.io.fossil->window_size() : std::nullopt;
  return choose_window_size(told ? told : ed.caller_window, nullptr, nullptr);
}

bool form_fits(WindowSize size) {
  return size.columns >= FORM_WINDOW.columns && size.rows >= FORM_WINDOW.rows;
}

bool enter_full_screen(EditorState& ed) {
  ed.full_screen_wanted = true;
  // A change before now is of no concern to the form about to be drawn.
  ed.io.console->window_resized();
  ed.window = display_size(ed);
  ed.form_drawn = false;
  if (!form_fits(ed.window)) {
    ed.full_screen = false;
    say_window_too_small(ed, ed.window);
    return false;
  }
  ed.full_screen = true;
  ed.io.console->use_alternate_screen(true);
  return true;
}

void leave_full_screen(EditorState& ed) {
  ed.full_screen = false;
  ed.form_drawn = false;
  ed.lower_rows_pending = false;
  ed.io.console->use_alternate_screen(false);
}

void give_up_full_screen(EditorState& ed) {
  leave_full_screen(ed);
  ed.full_screen_wanted = false;
}

bool form_fits_again(EditorState& ed) {
  return ed.full_screen_wanted && !ed.full_screen && form_fits(display_size(ed));
}

WindowChange window_change(EditorState& ed) {
  const WindowSize now = display_size(ed);
  // Offline the console says when the window changed, also to the same
  // size again (the terminal may have reflowed the form meanwhile).
  bool changed = now != ed.window;
  if (ed.offline && ed.io.console->window_resized()) changed = true;
  ed.window = now;
  if (!changed) return WindowChange::None;
  if (!form_fits(now)) {
    leave_full_screen(ed);
    say_window_too_small(ed, now);
    return WindowChange::TooSmall;
  }
  return WindowChange::Redraw;
}
