// SPDX-License-Identifier: MIT
// Finding a user by part of the name.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "editor/editor_state.h"

// Position of the first occurrence of pattern in text, letters compared
// without regard to case; -1 when there is none or pattern is empty.
std::int16_t find_text(std::string_view text, std::string_view pattern);

// With a pattern starts a new search from record 0; without one continues
// the last search after the current record, wrapping around.  True: found,
// and that record is now current.  False: not found, or the current record
// could not be written (record_changed is then still set and nothing was
// examined); the current record is as it was.
bool find_user(EditorState& ed, std::optional<std::string_view> pattern);
