// SPDX-License-Identifier: MIT
// The full-screen form kept up to date in place: only values that differ
// from what is on the screen are rewritten.
#pragma once

#include <cstdint>
#include <string_view>

#include "editor/editor_state.h"

void refresh_form_expanded(EditorState& ed);
void refresh_form_brief(EditorState& ed);
void form_text(EditorState& ed, std::string_view old_text, std::string_view new_text, int row,
               int column);
void form_number(EditorState& ed, std::int16_t old_value, std::int16_t new_value, int row,
                 int column);
void form_money(EditorState& ed, std::int16_t old_cents, std::int16_t new_cents, int row,
                int column);
void form_choice(EditorState& ed, int old_index, int new_index, const char* const* table,
                 int table_size, int row, int column);
int number_width(std::int16_t n);
