// SPDX-License-Identifier: MIT
// Find (F) and find again (L): a case-blind scan of the names through the
// whole open file, a dot every 16 records.
#include "editor/commands/search.h"

#include <array>
#include <string>

#include "common/text.h"
#include "editor/ansi.h"
#include "editor/commands/commands.h"
#include "editor/line_input.h"
#include "editor/terminal.h"
#include "editor/user_file.h"

namespace {

// Examines record n: the record, when its name holds the search text.  A
// position the file does not hold (a new record never written) has no name
// to look at.
std::optional<UserRecord> record_matching(EditorState& ed, std::int16_t n) {
  // The dot goes out before the read, so unreadable records count towards it too; a search going
  // on from record 20 shows its first dot at 32.
  if (n % 16 == 0) put_text(ed, ".");
  std::optional<UserRecord> record = read_record(ed, n);
  // A failed read counts as no match, and the scan simply moves on.
  if (!record || find_text(text_of(record->name), ed.search_pattern) < 0) return std::nullopt;
  return record;
}

bool found_at(EditorState& ed, std::int16_t n, const UserRecord& record) {
  ed.current_index = n;
  ed.current_record = record;
  // The copy has just come from the file, so there is nothing to write back.
  ed.record_changed = false;
  put_newline(ed);
  return true;
}

CommandEnd finish_search(EditorState& ed, std::optional<std::string_view> pattern) {
  const bool found = find_user(ed, pattern);
  // Only a hit has a new record to show; otherwise the prompt comes back under the message.
  return found ? CommandEnd::Return : CommandEnd::PromptAgain;
}

}  // namespace

std::int16_t find_text(std::string_view text, std::string_view pattern) {
  std::size_t p = pattern.size(), m = text.size();
  if (p == 0 || p > m) return -1;
  // The last start tried is m - p: "ann" in "Joanna" may start at 0 to 3 and matches at 2.
  for (std::size_t i = 0; i + p <= m; ++i) {
    std::size_t k = 0;
    while (k < p && fold_upper(text[i + k]) == fold_upper(pattern[k])) ++k;
    if (k == p) return static_cast<std::int16_t>(i);
  }
  return -1;
}

bool find_user(EditorState& ed, std::optional<std::string_view> pattern) {
  write_back(ed);
  if (ed.record_changed) return false;
  // Replaced only after the save succeeded, so a refused search leaves the earlier text for find
  // again.
  if (pattern) ed.search_pattern = std::string(*pattern);
  if (ed.search_pattern.empty()) return false;
  ed.text_buffer.format("\n%s for %s", pattern ? "Searching" : "Continuing search",
                        ed.search_pattern.c_str());
  put_buffer(ed);
  // Set before the scan, so the next command key clears these rows in full screen whether or not a
  // name is found.
  ed.row19_pending = true;
  ed.row20_pending = true;

  if (pattern) {
    for (std::int16_t n = 0; n < ed.record_count; ++n)
      if (std::optional<UserRecord> r = record_matching(ed, n)) return found_at(ed, n, *r);
  } else {
    // With record 5 of 8 current, 6 and 7 are examined, then 0 to 4. The current record is left
    // out, so a name that matches only there is reported as not found.
    for (std::int16_t n = ed.current_index + 1; n < ed.record_count; ++n)
      if (std::optional<UserRecord> r = record_matching(ed, n)) return found_at(ed, n, *r);
    for (std::int16_t n = 0; n < ed.current_index; ++n)
      if (std::optional<UserRecord> r = record_matching(ed, n)) return found_at(ed, n, *r);
  }
  ed.text_buffer.format("\n%s not found.\n", ed.search_pattern.c_str());
  put_buffer(ed);
  return false;
}

CommandEnd find_command(EditorState& ed) {
  start_prompt(ed);
  put_text(ed, "Find who? ");
  std::array<char, 36> entry{};
  if (line_input(ed, 36, entry.data(), nullptr) != LineEnd::Entered) return CommandEnd::PromptAgain;
  return finish_search(ed, std::string_view(entry.data()));
}

// No pattern means continue; an empty one would count as a new search and end at once.
CommandEnd find_again_command(EditorState& ed) { return finish_search(ed, std::nullopt); }
