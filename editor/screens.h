// The TTY record screens and the command menus.  In full-screen mode the
// screens are the whole drawing of the form: a cleared screen and a header
// first.
#pragma once

#include <string>

#include "editor/editor_state.h"

void draw_main_expanded(EditorState& ed);
void draw_old_expanded(EditorState& ed);
void draw_main_brief(EditorState& ed);
void draw_old_brief(EditorState& ed);
void menu_main_expanded(EditorState& ed);
void menu_main_brief(EditorState& ed);
void menu_old(EditorState& ed);
// The password as shown: empty above password_limit.
std::string shown_password(const EditorState& ed, int privilege, const std::string& password);
