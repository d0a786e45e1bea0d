// SPDX-License-Identifier: MIT
#include "report/changes.h"

#include <cstring>

#include "common/text.h"
#include "report/show.h"

namespace {

// A cell as a change line shows it: texts and hex digits in quotes,
// control characters as '?', so that no value can steer the terminal.
std::string shown_value(std::size_t column, const std::string& cell) {
  std::string out;
  const bool quoted = COLUMNS[column].kind == CellKind::Text ||
                      COLUMNS[column].kind == CellKind::Hex;
  if (quoted) out.push_back('\'');
  append_terminal_safe(out, cell);
  if (quoted) out.push_back('\'');
  return out;
}

// The columns that a change line tells: every one but the record number,
// which the line names anyway, and the ISO date, which follows the date.
bool told(std::size_t column) { return COLUMNS[column].kind != CellKind::Shown; }

// Holds references to the report and settings of one compare_users call, so it must not outlive
// them. keeping() lets the caller find out beforehand whether a line's text would be kept at all.
struct Collector {
  ChangeReport& report;
  const CompareSettings& settings;
  void line(std::string text) { add_change_line(&report, settings.lines_kept, std::move(text)); }
  bool keeping() const { return report.lines.size() < settings.lines_kept; }
};

// Number and record must come from the same file; compare_users passes the old one for both, so a
// renamed user appears under the old name.
std::string who(std::int32_t number, const unsigned char* record) {
  return "record " + std::to_string(number) + " (" + shown_name(record) + ")";
}

}  // namespace

// lines_total grows even when the line is dropped, which is how change_text knows how many lines
// it could not print.
void add_change_line(ChangeReport* report, std::size_t lines_kept, std::string line) {
  ++report->lines_total;
  if (report->lines.size() < lines_kept) report->lines.push_back(std::move(line));
}

// The decoded record is a temporary that lasts until the end of this expression, so a view into it
// must not be kept in a local first.
std::string shown_name(const unsigned char* record) {
  return shown_text(text_view(decode_record(record).name));
}

// Walks the new file in order, then the users in pairing.left, so lines about leavers come last.
// settings.left_words is called for each leaver, even past the line cap, and must be set whenever
// pairing.left is not empty.
ChangeReport compare_users(const UserFiles& files, const UserPairing& pairing,
                           const CompareSettings& settings) {
  ChangeReport report;
  report.old_count = files.old_count();
  Collector out{report, settings};
  // Declared outside the loop so the strings keep their capacity from record to record. A cell is
  // read only after both sides were assigned for the current user, so old contents do no harm.
  RecordCells old_cells, new_cells;
  for (std::size_t k = 0; k < pairing.old_of_new.size(); ++k) {
    const std::int32_t old_number = pairing.old_of_new[k];
    const unsigned char* now = files.new_record(k);
    const auto new_number = static_cast<std::int32_t>(k);
    if (old_number < 0) {
      ++report.added;
      out.line("new user at record " + std::to_string(k) + " (" + shown_name(now) + ")");
      if (settings.keep_users) report.users.push_back({false, false, -1, new_number, {}});
      continue;
    }
    ++report.compared;
    const unsigned char* before =
        record_at(files.old_records, static_cast<std::size_t>(old_number));
    UserChange change{old_number != new_number, false, old_number, new_number, {}};
    if (change.moved) {
      ++report.moved;
      out.line("record " + std::to_string(old_number) + " -> " + std::to_string(k) + " (" +
               shown_name(before) + ")");
    }
    // A row that kept its user's record points at it in the old file.
    if (before != now && std::memcmp(before, now, RECORD_SIZE) != 0) {
      // Only the cells of fields that differ are written to be compared.
      const UserRecord old_user = decode_record(before), new_user = decode_record(now);
      for (std::size_t c = 0; c < COLUMN_COUNT; ++c) {
        if (!told(c) || same_fields_shown(old_user, new_user, c)) continue;
        char cell[MAX_CELL_BYTES];
        // write_cell's result is the length to copy; assign copies the bytes at once, so the same
        // buffer can serve the new value next.
        old_cells[c].assign(cell, write_cell(cell, old_user, 0, c));
        new_cells[c].assign(cell, write_cell(cell, new_user, 0, c));
        // Fields that differ may still be written as the same text, and then the column does not
        // count as changed.
        if (old_cells[c] == new_cells[c]) continue;
        change.columns.push_back(c);
        ++report.column_changes[c];
        // Past the cap the words are not put together; the else branch counts the line itself, to
        // keep lines_total the same as if out.line had been called.
        if (out.keeping())
          out.line(who(old_number, before) + ": " + std::string(COLUMNS[c].name) + " " +
                   shown_value(c, old_cells[c]) + " -> " + shown_value(c, new_cells[c]));
        else
          ++report.lines_total;
      }
      report.fields += change.columns.size();
      change.changed = !change.columns.empty();
    }
    // A user who moved and changed counts under both totals but gets one UserChange. Bytes that
    // differ without any told column differing leave the user unchanged, unless moved.
    if (change.changed) ++report.changed;
    if (!change.changed && !change.moved)
      ++report.unchanged;
    else if (settings.keep_users)
      report.users.push_back(std::move(change));
  }
  for (std::uint32_t old_number : pairing.left) {
    ++report.left;
    const unsigned char* before = record_at(files.old_records, old_number);
    out.line(who(static_cast<std::int32_t>(old_number), before) + " " +
             settings.left_words(old_number));
    if (settings.keep_users)
      report.users.push_back({false, false, static_cast<std::int32_t>(old_number), -1, {}});
  }
  return report;
}

namespace {

// Zero takes the plural, as in "0 users".
std::string counted(std::size_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace

std::string change_text(const ChangeReport& report, std::size_t shown) {
  std::string text;
  for (std::size_t i = 0; i < report.lines.size() && i < shown; ++i) text += report.lines[i] + "\n";
  // Either limit can be the smaller one: with 250 lines in total, 100 kept and 20 shown, 20 are
  // printed and "230 more changes" follows.
  const std::size_t written = std::min(shown, report.lines.size());
  if (report.lines_total > written)
    text += "... and " + std::to_string(report.lines_total - written) + " more changes\n";
  if (!report.any()) return text + "No changes.\n";
  text += "Changes: " + counted(report.changed, "user", "users") + " changed (" +
          counted(report.fields, "field", "fields") + "), " + std::to_string(report.moved) +
          " moved, " + std::to_string(report.left) + " left, " + std::to_string(report.added) +
          " new; " + std::to_string(report.unchanged) + " unchanged.\n";
  return text;
}

std::string share_warnings(const ChangeReport& report) {
  constexpr std::size_t FEWEST = 10;
  std::string text;
  if (report.compared >= FEWEST) {
    for (std::size_t c = 0; c < COLUMN_COUNT; ++c) {
      // Exactly half is not enough: of 10 users compared, 5 changes stay silent and 6 give the
      // warning.
      if (report.column_changes[c] * 2 <= report.compared) continue;
      text +=
          "Warning: " + std::string(COLUMNS[c].name) + " changes for " +
          std::to_string(report.column_changes[c]) + " of " + std::to_string(report.compared) +
          " users; if a spreadsheet reformatted the column, mark every column as Text and export again.\n";
    }
  }
  // Measured against the old file's users, not those compared, so it can still warn when so many
  // left that fewer than 10 remain to compare.
  if (report.old_count >= FEWEST && report.left * 2 > report.old_count)
    text += "Warning: " + std::to_string(report.left) + " of " + std::to_string(report.old_count) +
            " users leave; rows without a record number are new users, not the old ones.\n";
  return text;
}
