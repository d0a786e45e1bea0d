// Find (F) and find again (L): a case-blind scan of the names through the
// whole open file, a dot every 16 records.
#include "editor/commands/search.h"

#include <array>
#include <string>

#include "editor/ansi.h"
#include "editor/commands/commands.h"
#include "editor/line_input.h"
#include "editor/terminal.h"
#include "editor/user_file.h"

namespace {

char fold(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// Examines record n; true when its name holds the search text.  A position
// the file does not hold (a new record never written) has no name to look
// at, and what is left in current_record belongs to another record.
bool record_matches(EditorState& ed, std::int16_t n) {
  if (n % 16 == 0) put_text(ed, ".");
  if (read_record(ed, n) == 0) return false;
  return find_text(text_of(ed.current_record.name), ed.search_pattern) >= 0;
}

int found_at(EditorState& ed, std::int16_t n) {
  ed.current_index = n;
  put_newline(ed);
  return 1;
}

// After the search the caller shows the current record again; the one held
// before the search stands in when the file does not hold its position.
void reload_current(EditorState& ed, const UserRecord& before) {
  if (read_record(ed, ed.current_index) == 0) ed.current_record = before;
}

CommandEnd finish_search(EditorState& ed, std::optional<std::string_view> pattern) {
  UserRecord before = ed.current_record;
  int found = find_user(ed, pattern);
  if (ed.record_changed) return CommandEnd::PromptAgain;
  reload_current(ed, before);
  return found ? CommandEnd::Return : CommandEnd::PromptAgain;
}

}  // namespace

std::int16_t find_text(std::string_view text, std::string_view pattern) {
  std::size_t p = pattern.size(), m = text.size();
  if (p == 0 || p > m) return -1;
  for (std::size_t i = 0; i + p <= m; ++i) {
    std::size_t k = 0;
    while (k < p && fold(text[i + k]) == fold(pattern[k])) ++k;
    if (k == p) return static_cast<std::int16_t>(i);
  }
  return -1;
}

int find_user(EditorState& ed, std::optional<std::string_view> pattern) {
  write_back(ed);
  if (ed.record_changed) return 0;
  if (pattern) ed.search_pattern = std::string(*pattern);
  if (ed.search_pattern.empty()) return 0;
  ed.text_buffer.format("\n%s for %s", pattern ? "Searching" : "Continuing search",
                        ed.search_pattern.c_str());
  put_buffer(ed);
  ed.row19_pending = true;
  ed.row20_pending = true;

  if (pattern) {
    for (std::int16_t n = 0; n < ed.record_count; ++n)
      if (record_matches(ed, n)) return found_at(ed, n);
  } else {
    for (std::int16_t n = ed.current_index + 1; n < ed.record_count; ++n)
      if (record_matches(ed, n)) return found_at(ed, n);
    for (std::int16_t n = 0; n < ed.current_index; ++n)
      if (record_matches(ed, n)) return found_at(ed, n);
  }
  ed.text_buffer.format("\n%s not found.\n", ed.search_pattern.c_str());
  put_buffer(ed);
  return 0;
}

CommandEnd find_command(EditorState& ed) {
  start_prompt(ed);
  put_text(ed, "Find who? ");
  std::array<char, 36> entry{};
  if (line_input(ed, 36, entry.data(), nullptr) != 0) return CommandEnd::PromptAgain;
  return finish_search(ed, std::string_view(entry.data()));
}

CommandEnd find_again_command(EditorState& ed) { return finish_search(ed, std::nullopt); }
