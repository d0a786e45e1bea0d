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
// the last search after the current record, wrapping around.  1: found, and
// current_index/current_record are that record.  0: not found;
// current_index is unchanged but current_record holds whatever was examined
// last, so the caller reloads it -- unless record_changed is still set,
// which means the current record could not be written and nothing was
// examined.
int find_user(EditorState& ed, std::optional<std::string_view> pattern);
