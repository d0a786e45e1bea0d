// SPDX-License-Identifier: MIT
// userbbs set: one or more columns of an export given a new value in every
// user that the filters of list select.  The values are read as the
// import reads them, the change lines are the import's, and the new file
// is written and swapped in as every rewrite of the suite is.
#include <cstring>

#include "common/board_watch.h"
#include "common/file_set.h"
#include "common/guard.h"
#include "report/changes.h"
#include "report/columns.h"
#include "report/report.h"
#include "report/rewrite.h"
#include "report/selection.h"
#include "report/user_file_view.h"

namespace {

struct Assignment {
  std::size_t column;
  std::string value;
};

// "privilege=Disgrace" into its column and value; the words of what is
// wrong otherwise.
std::string read_assignment(const std::string& text, Assignment* out) {
  const std::size_t equals = text.find('=');
  if (equals == std::string::npos) return "'" + text + "' is not COLUMN=VALUE";
  const std::string name = text.substr(0, equals);
  const std::optional<std::size_t> column = column_index(name);
  if (!column) return "'" + name + "' is not a column of the export";
  if (COLUMNS[*column].kind == CellKind::Shown)
    return name + " is only shown" +
           (name == "record" ? "; the order of the users is RAV_TESK's to change"
                             : "; set last_call_date instead");
  *out = {*column, text.substr(equals + 1)};
  if (name == "last_call_date" && !out->value.empty() && !is_real_date(out->value))
    return "last_call_date: '" + out->value +
           "' is not a date as the board writes it (DD Mon YY  HH:MM:SS)";
  return "";
}

// The record with the assignments made, through the import's reading of
// a row; false with the first problem, worded without its line.
bool assigned(const unsigned char* record, const std::vector<Assignment>& assignments,
              RecordBytes* out, std::string* why) {
  RecordCells cells;
  fill_record_cells(decode_record(record), 0, cells);
  for (const Assignment& a : assignments) cells[a.column] = a.value;
  InputRow row;
  for (std::size_t c = 0; c < COLUMN_COUNT; ++c)
    if (COLUMNS[c].kind != CellKind::Shown)
      row.values[c] = InputValue{InputValue::Type::Text, cells[c]};
  std::vector<std::string> problems;
  UserRecord user;
  const bool read = row_to_record(row, &user, &problems);
  *out = encode_record(user);
  if (read) return true;
  // "line 0, privilege: ..." without its line.
  *why = problems.front().substr(problems.front().find(", ") + 2);
  return false;
}

}  // namespace

int run_set(const SetOptions& options, const ReportContext& context) {
  std::vector<Assignment> assignments(options.assignments.size());
  for (std::size_t i = 0; i < assignments.size(); ++i) {
    if (std::string why = read_assignment(options.assignments[i], &assignments[i]); !why.empty()) {
      context.err << "userbbs set: " << why << "\n";
      return REPORT_USAGE;
    }
  }
  // A value that no record could take is wrong on the command line,
  // whether or not any user is selected.
  RecordBytes probe{};
  std::string why;
  if (!assigned(probe.data(), assignments, &probe, &why)) {
    context.err << "userbbs set: " << why << "\n";
    return REPORT_USAGE;
  }
  DirectoryLock lock;
  RewriteWatch watch;
  if (!lock_user_files(lock, options.dry_run, context, &watch)) return REPORT_FILE_ERROR;
  UserFileView old_file;
  std::string err;
  if (!old_file.open(USER_BBS, false, &err)) {
    context.err << "userbbs set: " << err << "\nNothing changed.\n";
    return REPORT_FILE_ERROR;
  }
  const std::string_view old_records = old_file.records();
  const std::uint64_t stray = old_file.stray();
  const UserSelection selection(options.filters);
  std::string new_records(old_records);
  UserPairing pairing;
  std::size_t selected = 0;
  for (std::size_t n = 0; n < old_records.size() / RECORD_SIZE; ++n) {
    pairing.old_of_new.push_back(static_cast<std::int32_t>(n));
    const unsigned char* bytes = record_at(old_records, n);
    const UserRecord user = decode_record(bytes);
    const std::string_view date(user.last_call_date.data(), user.last_call_date.size());
    const std::int32_t days = call_age(date, context.today);
    if (!selection.selects(user, days, days == NEVER_CALLED || is_real_date(date))) continue;
    ++selected;
    RecordBytes changed;
    if (!assigned(bytes, assignments, &changed, &why)) {
      context.err << "userbbs set: record " << n << ": " << why << "\nNothing changed.\n";
      return REPORT_USAGE;
    }
    std::memcpy(new_records.data() + n * RECORD_SIZE, changed.data(), RECORD_SIZE);
  }
  CompareSettings settings;
  settings.lines_kept = options.all_changes ? SIZE_MAX : CHANGE_LINES_SHOWN;
  const ChangeReport report = compare_users({old_records, new_records}, pairing, settings);
  context.out << change_text(report, settings.lines_kept);
  context.out << selected << (selected == 1 ? " user" : " users") << " selected.\n";
  if (stray != 0 && report.any()) context.out << stray_words(stray, "set");
  if (options.dry_run) {
    context.out << "Dry run: nothing was written.\n";
    return REPORT_OK;
  }
  if (!report.any()) return REPORT_OK;
  const int code = swap_in({{new_records.data(), new_records.size()}}, "set", watch, context).code;
  if (code == REPORT_OK) context.out << "USER.BBS rewritten; the previous file is USER.BAK.\n";
  return code;
}
