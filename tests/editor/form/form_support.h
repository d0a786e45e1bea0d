// SPDX-License-Identifier: MIT
// Helpers shared by the form tests: records built field by field, and the
// screen a whole drawing of a given state gives.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/user_record.h"
#include "common/vocabulary.h"
#include "editor/commands/commands.h"
#include "editor/editor_state.h"
#include "editor/form.h"
#include "editor/screens.h"
#include "tests/editor/form/terminal_screen.h"
#include "tests/support/fake_platform.h"
#include "tests/support/user_records.h"

// A user with every field set, so that a test changes only what it names.
inline UserFields typical_user() {
  return {.name = "Ann Lee",
          .address = "12 Oak Ave, Salem",
          .password = "Opus42",
          .times_called = 3,
          .help_level = Novice,
          .last_msg_area = 4,
          .option_bits = OPT_LORE | OPT_MORE,
          .privilege = Normal,
          .last_call = "14 Sep 89  21:13:00",
          .time_today = 12,
          .upload_kb = 100,
          .download_kb = 250,
          .download_today_kb = 7,
          .last_file_area = 2,
          .screen_width = 80,
          .screen_height = 24};
}

inline UserRecord typical_record() { return make_user(typical_user()); }

// The display state the main loop works from.
struct ShownState {
  bool expanded = true;
  bool main_file_mode = true;
  std::int16_t record_count = 0;
  std::int16_t current_index = 0;
  UserRecord record{};
  std::int16_t password_limit = 6;
};

inline void apply(EditorState& ed, const ShownState& s) {
  ed.full_screen = true;
  ed.expanded = s.expanded;
  ed.main_file_mode = s.main_file_mode;
  ed.open_file_name = s.main_file_mode ? USER_BBS : USER_OLD;
  ed.other_file_name = s.main_file_mode ? USER_OLD : USER_BBS;
  ed.record_count = s.record_count;
  ed.current_index = s.current_index;
  ed.current_record = s.record;
  ed.password_limit = s.password_limit;
}

// The screen of a whole drawing of the state, on a fresh terminal.
inline std::vector<std::string> whole_drawing(const ShownState& s) {
  FakeEditor fresh;
  apply(fresh.ed, s);
  show_record(fresh.ed);
  TerminalScreen screen;
  screen.feed(fresh.console.output);
  return screen.rows();
}

// The one place where an in-place update is meant to look different from a
// whole drawing: the refresh writes the tabs value capitalised.  Both
// screens are brought to one form before comparing.  (The status text is
// written where the drawing puts it, so it needs no allowance.)
inline std::vector<std::string> without_known_differences(std::vector<std::string> rows) {
  std::string& tabs_line = rows[9];
  for (std::size_t c = 12; c < 18 && c < tabs_line.size(); ++c) {
    if (tabs_line[c] >= 'A' && tabs_line[c] <= 'Z')
      tabs_line[c] = static_cast<char>(tabs_line[c] + 32);
  }
  return rows;
}

inline std::string numbered(const std::vector<std::string>& rows) {
  std::string text;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    text += (i < 9 ? " " : "") + std::to_string(i + 1) + "|" + rows[i] + "\n";
  }
  return text;
}
