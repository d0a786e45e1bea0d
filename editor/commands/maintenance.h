// SPDX-License-Identifier: MIT
// The maintenance menu and the passes over every record of the open file.
#pragma once

#include <cstdint>

#include "editor/editor_state.h"

void maintenance_menu(EditorState& ed);
// Sets (true) or clears the mark of every record; only records whose mark
// changes are written.
void mark_all(EditorState& ed, bool set);
// Moves a range of privileges up or down by a number of grades.
void change_privileges(EditorState& ed);
// The stored value of a shifted privilege: an odd value goes up to the next
// level, 11 stays, and the result is kept within -2 to 11.
std::int16_t normalise_privilege(int value);
