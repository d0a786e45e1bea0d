// SPDX-License-Identifier: MIT
// The TTY record screens and the command menus.  In full-screen mode the
// screens are the whole drawing of the form: a cleared screen and a header
// first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "editor/editor_state.h"

void draw_main_expanded(EditorState& ed);
void draw_old_expanded(EditorState& ed);
void draw_main_brief(EditorState& ed);
void draw_old_brief(EditorState& ed);
void menu_main_expanded(EditorState& ed);
void menu_main_brief(EditorState& ed);
void menu_old(EditorState& ed);
// How values are shown on the screens and in the form: the levels by
// privilege_label and help_level_label of common/vocabulary.h, money by
// money_text of common/money.h.
// A text field without its NUL is read no further than its width, but
// shown no wider than the widest value it can hold, so the columns stay.
template <std::size_t Width>
std::string field_text(const TextField<Width>& field) {
  std::string text = text_of(field);
  if (text.size() > Width - 1) text.resize(Width - 1);
  return text;
}

// The password as shown: empty above password_limit.
std::string shown_password(const EditorState& ed, int privilege, const std::string& password);
