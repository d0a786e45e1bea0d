// SPDX-License-Identifier: MIT
// The full-screen form needs a window of 25 rows and 80 columns.  The
// window is the console's offline and the caller's online (80 by 25 where
// the line cannot tell).  TTY mode works at any size.
#pragma once

#include "editor/editor_state.h"

inline constexpr WindowSize FORM_WINDOW{80, 25};

WindowSize display_size(EditorState& ed);
bool form_fits(WindowSize size);

// Full-screen mode is asked for: it starts where the form fits, on the
// console's alternate screen; otherwise the editor says so in one line and
// stays in TTY mode until the window is large enough.  True when
// full-screen mode is on.
bool enter_full_screen(EditorState& ed);
// Back to TTY mode and the console's normal screen, for as long as the
// window is too small.
void leave_full_screen(EditorState& ed);
// Full-screen mode no longer asked for.
void give_up_full_screen(EditorState& ed);
// Asked at a command key in TTY mode: full-screen mode was asked for and
// the window has become large enough for the form.
bool form_fits_again(EditorState& ed);

enum class WindowChange { None, Redraw, TooSmall };
// Asked at a command key in full-screen mode: has the window changed since
// the form was fitted to it, and does the form still fit?
WindowChange window_change(EditorState& ed);
