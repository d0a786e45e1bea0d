// SPDX-License-Identifier: MIT
// userbbs import: the users of an export become USER.BBS.  Every row is
// checked before anything is written, then matched with the user of
// USER.BBS its record number names; what changes is told line by line.  A
// valid import is written to USER.$$$, synced, and swapped in with
// USER.BAK kept, under the lock; the users it leaves out are moved to
// USER.OLD in the same transaction as the editor's purge, and the message
// files follow their users through the journaled renumbering that the
// sorter uses.
#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <istream>

#include "common/aligned_buffer.h"
#include "common/board_watch.h"
#include "common/file_io.h"
#include "common/file_set.h"
#include "common/guard.h"
#include "common/move.h"
#include "common/renumber.h"
#include "common/vocabulary.h"
#include "report/changes.h"
#include "report/columns.h"
#include "report/import_rows.h"
#include "report/json_rows.h"
#include "report/renumbering.h"
#include "report/rewrite.h"
#include "report/show.h"
#include "report/report.h"
#include "report/transfer.h"
#include "report/user_file_view.h"

namespace {

constexpr std::uint64_t MAX_IMPORT_BYTES = 256u << 20;
constexpr std::size_t PROBLEMS_SHOWN = 50;

// The input as the page cache holds it, mapped rather than copied: a whole
// board's export would otherwise be read over into fresh memory first.
// Another program cutting the file short while it is read would end the
// import at once, before anything is written; nothing of the suite writes
// an export behind the user's back.  Standard input is read whole.
struct InputText {
  file_io::File file;
  file_io::MappedFile map;
  std::string piped;
  bool from_pipe = false;
  std::string_view view() const {
    if (from_pipe) return piped;
    return std::string_view(reinterpret_cast<const char*>(map.data()), map.size());
  }
};

std::string too_large(const std::string& what) {
  return what + " is larger than " + std::to_string(MAX_IMPORT_BYTES >> 20) +
         " MiB, more than any export";
}

bool read_input(const std::string& path, std::istream* in, InputText* text, std::string* err) {
  if (path == "-") {
    text->from_pipe = true;
    if (in == nullptr) {
      *err = "standard input cannot be read";
      return false;
    }
    char buffer[1 << 16];
    while (in->read(buffer, sizeof buffer) || in->gcount() > 0) {
      text->piped.append(buffer, static_cast<std::size_t>(in->gcount()));
      if (text->piped.size() > MAX_IMPORT_BYTES) {
        *err = too_large("standard input");
        return false;
      }
    }
    if (in->bad()) {
      *err = "standard input cannot be read";
      return false;
    }
    return true;
  }
  std::uint64_t size = 0;
  if (!text->file.open(path, file_io::File::Mode::Read, err) || !text->file.size(&size, err))
    return false;
  if (size > MAX_IMPORT_BYTES) {
    *err = too_large(path);
    return false;
  }
  if (!text->map.map(text->file, size, err)) return false;
  text->map.advise(file_io::MappedFile::Access::Once);
  return true;
}

std::string line_text(long line) { return "line " + std::to_string(line); }

std::string iso_problem(long line, std::string_view iso, std::string_view date) {
  const std::string_view shown_date = up_to_nul(date);
  return line_text(line) + ", last_call_iso: '" + shown_text(iso.substr(0, 40)) +
         "' does not match last_call_date '" + shown_text(shown_date) +
         "'; last_call_date is the one imported, so edit that column";
}

}  // namespace

std::int32_t given_record(std::string_view text) {
  if (text.empty()) return -1;
  // A record number is a place in the file, written without a sign; one
  // of a board's five digits at most is read at once.
  if (text.size() <= 5) {
    unsigned n;
    return short_whole_number(text, &n) ? static_cast<std::int32_t>(n) : NOT_A_RECORD_NUMBER;
  }
  const std::optional<long> n = text[0] == '-' ? std::nullopt : whole_number(text);
  if (!n || *n > INT32_MAX) return NOT_A_RECORD_NUMBER;
  return static_cast<std::int32_t>(*n);
}

bool prepare_row(std::string_view record_cell, std::string_view iso_cell, const UserRecord& user,
                 std::string_view old_records, long line, PreparedRow* row,
                 std::vector<std::string>* problems) {
  RowFacts& facts = row->facts;
  facts = RowFacts{given_record(record_cell), 0, false};
  const std::string_view date(user.last_call_date.data(), user.last_call_date.size());
  // The ISO form is there exactly for a real date.
  char iso_text[ISO_DATE_SIZE];
  const std::string_view iso(iso_text, write_iso_date(date, iso_text) ? ISO_DATE_SIZE : 0);
  facts.odd_date = date[0] != '\0' && iso.empty();
  facts.iso_given = facts.odd_date && !iso_cell.empty();
  bool ok = facts.given != NOT_A_RECORD_NUMBER;
  if (!ok && problems)
    problems->push_back(line_text(line) + ", record: '" + std::string(record_cell.substr(0, 40)) +
                        "' is not a record number; leave it empty for a new user");
  // The ISO date is only shown; an edit there would be lost without a
  // word.  Beside an odd date it is judged once the date is (below).
  if (!iso_cell.empty() && !facts.odd_date && iso_cell != iso) {
    ok = false;
    if (problems) problems->push_back(iso_problem(line, iso_cell, date));
  }
  if (!ok && !problems) return false;
  encode_record(user, row->record.data());
  const std::size_t old_count = old_records.size() / RECORD_SIZE;
  row->unchanged = ok && facts.given >= 0 && static_cast<std::size_t>(facts.given) < old_count &&
                   std::memcmp(record_at(old_records, static_cast<std::size_t>(facts.given)),
                               row->record.data(), RECORD_SIZE) == 0;
  return ok;
}

void take_row(const PreparedRow& row, long line, ImportRows* rows) {
  RowFacts facts = row.facts;
  facts.line = static_cast<std::int32_t>(line);
  if (row.unchanged) {
    facts.stored = -1;
  } else {
    rows->records.push_back(row.record);
    facts.stored = static_cast<std::int32_t>(rows->records.size()) - 1;
  }
  rows->facts.push_back(facts);
}

bool add_row_facts(std::string_view record_cell, std::string_view iso_cell, const UserRecord& user,
                   long line, ImportRows* rows, std::vector<std::string>* problems) {
  PreparedRow row;
  const bool ok = prepare_row(record_cell, iso_cell, user, rows->old_records, line, &row, problems);
  if (!ok && !problems) return false;
  take_row(row, line, rows);
  return ok;
}

void add_row(const InputRow& row, ImportRows* rows, std::vector<std::string>* problems) {
  UserRecord user;
  row_to_record(row, &user, problems);
  const auto& record = row.values[RECORD_COLUMN];
  const auto& iso = row.values[LAST_CALL_ISO_COLUMN];
  std::string_view record_text;
  if (!record) {
    problems->push_back(line_text(row.line) + ", record: missing; it tells which user the row is");
  } else if (record->type == InputValue::Type::Text || record->type == InputValue::Type::Number) {
    record_text = record->text;
  } else if (record->text != "null") {
    record_text = "?";
  }
  std::string_view iso_text = iso && iso->type == InputValue::Type::Text ? iso->text
                                                                         : std::string_view();
  add_row_facts(record_text, iso_text, user, row.line, rows, problems);
}

bool add_plain_row(const PlainRecord& row, long line, ImportRows* rows) {
  return add_row_facts(row.record_cell, row.iso_cell, row.user, line, rows, nullptr);
}

bool prepare_plain_row(const PlainRecord& row, std::string_view old_records,
                       PreparedRow* prepared) {
  return prepare_row(row.record_cell, row.iso_cell, row.user, old_records, 0, prepared, nullptr);
}

namespace {

// The first line that is not blank, without a byte-order mark.
std::string_view first_line(std::string_view text) {
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  const std::size_t start = text.find_first_not_of(" \t\r\n");
  if (start == std::string_view::npos) return {};
  text.remove_prefix(start);
  return text.substr(0, text.find_first_of("\r\n"));
}

// The input in another form than the one asked for, told as what to give
// instead; empty when it may well be what was asked for.
std::string format_hint(std::string_view text, ExportFormat format) {
  const std::string_view line = first_line(text);
  if (line.empty()) return "";
  const char first = line[0];
  if (format == ExportFormat::Csv) {
    if (first == '[') return "this looks like a JSON array; give --format json";
    if (first == '{') return "this looks like JSON lines; give --format jsonl";
    if (line.find(',') == std::string_view::npos) {
      if (line.find(';') != std::string_view::npos)
        return "the columns are separated by ';'; userbbs reads comma-separated files";
      if (line.find('\t') != std::string_view::npos)
        return "the columns are separated by tabs; userbbs reads comma-separated files";
    }
    return "";
  }
  if (first == '[' && format == ExportFormat::JsonLines)
    return "this looks like a JSON array; give --format json";
  if (first == '{' && format == ExportFormat::Json)
    return "this looks like JSON lines, one user per line; give --format jsonl";
  if (first != '[' && first != '{' &&
      (line.find(',') != std::string_view::npos || line.find(';') != std::string_view::npos))
    return "this looks like CSV; give --format csv, or no --format";
  return "";
}

long line_of(const std::string& problem) {
  long n = 0;
  std::from_chars(problem.data() + 5, problem.data() + problem.size(), n);
  return n;
}

}  // namespace

bool parse_import(std::string_view text, ExportFormat format, ImportRows* rows,
                  std::vector<std::string>* problems) {
  rows->records.clear();
  rows->facts.clear();
  if (std::string hint = format_hint(text, format); !hint.empty()) {
    problems->push_back("line 1: " + hint);
    return false;
  }
  // No row of an export is shorter than about a hundred bytes; reserving
  // spares copying the records as the vector grows.
  const std::size_t expected = std::min<std::size_t>(MAX_RECORDS, text.size() / 100 + 1);
  rows->records.reserve(expected);
  rows->facts.reserve(expected);
  // Against an empty USER.BBS every row is kept: a row is seldom much
  // shorter than its record, so about as many bytes of records as of input
  // are prepared.  Otherwise only the rows that changed take room.
  if (rows->old_records.empty())
    prepare_for_filling(
        rows->records.data(),
        std::min(rows->records.capacity() * sizeof(RecordBytes), text.size() + text.size() / 8));
  if (format == ExportFormat::Csv) {
    if (!import_csv(text, rows, problems)) return false;
  } else {
    const JsonLayout layout = format == ExportFormat::Json ? JsonLayout::Array : JsonLayout::Lines;
    if (!import_json(text, layout, rows, problems)) return false;
  }
  if (rows->facts.empty())
    problems->push_back("line 1: no users; an empty USER.BBS is not imported");
  return problems->empty();
}

bool parse_import(std::string_view text, ExportFormat format, std::vector<RecordBytes>* records,
                  std::vector<std::string>* problems) {
  ImportRows rows;
  const bool ok = parse_import(text, format, &rows, problems);
  *records = std::move(rows.records);
  return ok;
}

namespace {

// A date the board would not have written is taken only where it is that
// user's date already, so that a date damaged in USER.BBS itself comes
// back byte for byte while a spreadsheet's reformatting is refused.
void check_odd_dates(const ImportRows& rows, std::string_view old_records,
                     std::vector<std::string>* problems) {
  for (std::size_t i = 0; i < rows.facts.size(); ++i) {
    const RowFacts& facts = rows.facts[i];
    if (!facts.odd_date) continue;
    const UserRecord user = decode_record(rows.record_of(i));
    const std::string_view date = text_view(user.last_call_date);
    if (facts.given >= 0 &&
        static_cast<std::size_t>(facts.given) * RECORD_SIZE < old_records.size()) {
      const UserRecord old_user =
          decode_record(record_at(old_records, static_cast<std::size_t>(facts.given)));
      if (text_view(old_user.last_call_date) == date) {
        // The user's own damaged date, which has no ISO form to match.
        if (facts.iso_given)
          problems->push_back(
              line_text(facts.line) +
              ", last_call_iso: given beside a last_call_date that is no date ('" +
              shown_text(date) +
              "'); last_call_date is the one imported, so leave last_call_iso empty");
        continue;
      }
    }
    problems->push_back(
        line_text(facts.line) + ", last_call_date: '" + shown_text(date) +
        "' is not a date as the board writes it (DD Mon YY  HH:MM:SS); mark every column as Text "
        "in the spreadsheet");
  }
}

// The new file as pieces to write: the rows in the plan's order, runs of
// records that USER.BBS holds already written straight from it.
std::vector<file_io::File::Piece> new_file_pieces(const ImportRows& rows,
                                                  const ImportOrder& order) {
  std::vector<file_io::File::Piece> pieces;
  for (std::size_t row : order.row_of_new) {
    const unsigned char* record = rows.record_of(row);
    if (!pieces.empty() &&
        static_cast<const unsigned char*>(pieces.back().data) + pieces.back().length == record)
      pieces.back().length += RECORD_SIZE;
    else
      pieces.push_back({record, RECORD_SIZE});
  }
  return pieces;
}

int refuse(std::vector<std::string> problems, const ImportOptions& options, std::ostream& err) {
  std::stable_sort(
      problems.begin(), problems.end(),
      [](const std::string& a, const std::string& b) { return line_of(a) < line_of(b); });
  std::string text;
  for (std::size_t i = 0; i < problems.size() && i < PROBLEMS_SHOWN; ++i)
    text += problems[i] + "\n";
  if (problems.size() > PROBLEMS_SHOWN)
    text += "... and " + std::to_string(problems.size() - PROBLEMS_SHOWN) + " more problems\n";
  text += "Nothing imported from " + options.input + "; USER.BBS was left as it was.\n";
  err << text;
  return REPORT_FINDINGS;
}

// The users who leave, as USER.OLD receives them: byte for byte, their
// mark cleared, as the editor's purge moves them.
std::string leaving_records(std::string_view old_records, const ImportOrder& order) {
  std::string bytes;
  for (std::uint32_t n : order.left) {
    UserRecord user = decode_record(record_at(old_records, n));
    user.status_flags &= static_cast<std::uint16_t>(~STATUS_MARK);
    const RecordBytes record = encode_record(user);
    bytes.append(reinterpret_cast<const char*>(record.data()), record.size());
  }
  return bytes;
}

// The rewrite with users leaving: USER.$$$ finished, then USER.OLD
// receives them under the journal of the move, the renumbering of the
// message files is journaled, and one commit swaps.
SwapOutcome move_and_swap(const std::vector<file_io::File::Piece>& new_records,
                          const std::string& leaving, RewriteWatch watch,
                          const ReportContext& context, MessageRenumbering* renumbering) {
  // A link planted as USER.OLD would send the users who leave elsewhere.
  std::string err = not_plain_file(USER_OLD, true);
  UserMove move(USER_BBS, USER_OLD);
  if (err.empty() && !move.open_receiver(&err)) err = cannot_open_file(USER_OLD, err);
  if (!err.empty()) {
    context.err << "userbbs import: " << err
                << "\nNothing imported; USER.BBS was left as it was.\n";
    return {};
  }
  bool ok = write_scratch(new_records, &err) && move.begin(&err) &&
            move.append(leaving.data(), leaving.size(), &err) &&
            journal_renumbering(renumbering, &err);
  // The board must hold neither file at the swap.
  watch.held.push_back(USER_OLD);
  const std::string refused = ok ? swap_refusal(watch) : "";
  CommitResult committed = CommitResult::NotSwapped;
  if (ok && refused.empty()) committed = move.commit(&err);
  if (!ok || !refused.empty() || committed == CommitResult::ReceiverNotSynced ||
      committed == CommitResult::NotSwapped) {
    if (renumbering) renumbering->cancel();
    std::string undo_err;
    const RollbackResult undone = move.roll_back(&undo_err);
    if (refused.empty())
      context.err << "userbbs import: " << err
                  << "\nNothing imported; USER.BBS was left as it was.\n";
    else
      context.err << refused;
    if (undone == RollbackResult::ReceiverKept)
      context.err
          << "userbbs import: " << undo_err
          << "\nThe users who were to leave may also be at the end of USER.OLD; the next run takes them back.\n";
    else if (undone == RollbackResult::JournalLeft)
      context.err << "userbbs import: " << undo_err << "\n";
    return {};
  }
  // Half done, both journals stay: the next start completes the swap, then
  // the renumbering.
  const std::string said = commit_failure_message(committed, USER_BBS, err);
  context.err << said;
  return {swapped(committed) && said.empty() ? REPORT_OK : REPORT_FILE_ERROR, swapped(committed)};
}

// Where the message files go when users move or leave: planned (nothing
// written yet) and told among the change lines.  False after the words of
// why the folder cannot be looked at.
bool plan_message_files(const ImportOrder& order, std::string_view old_records, bool dry_run,
                        std::size_t lines_kept, MessageRenumbering* renumbering,
                        ChangeReport* report, const ReportContext& context) {
  if (!moves_message_files(order)) return true;
  // The files are halfway to where an interrupted run was taking them.
  if (dry_run && renumbering_journal_present()) {
    context.err << "userbbs import: a renaming of the message files was interrupted ("
                << USER_RENUMBER_JOURNAL << "); a run without --dry-run finishes it first.\n";
    return false;
  }
  std::string err;
  switch (renumbering->plan(new_order_of(order, old_records.size() / RECORD_SIZE), &err)) {
    case MessageRenumbering::Planned::Ready:
    case MessageRenumbering::Planned::NothingToDo:
      add_message_file_lines(renumbering->planned(), old_records, lines_kept, report);
      return true;
    default:
      break;
  }
  context.err << "userbbs import: " << err << "\nNothing imported; USER.BBS was left as it was.\n";
  return false;
}

}  // namespace

int run_import(const ImportOptions& options, const ReportContext& context) {
  InputText text;
  std::string err;
  if (!read_input(options.input, context.in, &text, &err)) {
    context.err << "userbbs import: " << err << "\n";
    return REPORT_FILE_ERROR;
  }
  DirectoryLock lock;
  RewriteWatch watch;
  if (!lock_user_files(lock, options.dry_run, context, &watch)) return REPORT_FILE_ERROR;
  UserFileView old_file;
  if (!old_file.open(USER_BBS, true, &err)) {
    context.err << "userbbs import: " << err
                << "\nNothing imported; USER.BBS was left as it was.\n";
    return REPORT_FILE_ERROR;
  }
  const std::string_view old_records = old_file.records();
  const std::uint64_t stray = old_file.stray();
  ImportRows rows;
  rows.old_records = old_records;
  std::vector<std::string> problems;
  if (!parse_import(text.view(), options.format, &rows, &problems))
    return refuse(problems, options, context.err);
  ImportOrder order;
  const bool no_user_file = old_file.missing();
  plan_import_order(rows.facts, old_records.size() / RECORD_SIZE, no_user_file, &order, &problems);
  check_odd_dates(rows, old_records, &problems);
  if (!problems.empty()) return refuse(problems, options, context.err);

  const std::vector<file_io::File::Piece> new_records = new_file_pieces(rows, order);
  CompareSettings settings;
  settings.lines_kept = options.all_changes ? SIZE_MAX : CHANGE_LINES_SHOWN;
  settings.left_words = [](std::uint32_t) { return std::string("leaves for USER.OLD"); };
  UserFiles files{old_records, {}};
  files.new_total = order.row_of_new.size();
  files.new_at = [&](std::size_t k) { return rows.record_of(order.row_of_new[k]); };
  ChangeReport report = compare_users(files, order.pairing, settings);
  MessageRenumbering renumbering;
  if (!plan_message_files(order, old_records, options.dry_run, settings.lines_kept, &renumbering,
                          &report, context))
    return REPORT_FILE_ERROR;
  const RenumberPlan& message_files = renumbering.planned();
  context.out << change_text(report, settings.lines_kept) << message_files_to_change(message_files)
              << share_warnings(report);
  if (stray != 0) context.out << stray_words(stray, "import");
  // Users would get each other's mail: refused by the dry run as well.
  if (std::string why = files_that_cannot_follow(message_files); !why.empty()) {
    context.err << "userbbs import: " << why
                << "\nNothing imported; USER.BBS was left as it was.\n";
    return REPORT_FINDINGS;
  }
  if (options.dry_run) {
    context.out << "Dry run: nothing was written.\n";
    return REPORT_OK;
  }
  if (!report.any() && stray == 0) {
    context.out << "USER.BBS already holds these users; nothing was written.\n";
    return REPORT_OK;
  }
  MessageRenumbering* renumbered = message_files.steps.empty() ? nullptr : &renumbering;
  const SwapOutcome swapped = order.left.empty()
                                  ? swap_in(new_records, "import", watch, context, renumbered)
                                  : move_and_swap(new_records, leaving_records(old_records, order),
                                                  watch, context, renumbered);
  if (swapped.code == REPORT_OK) {
    context.out << "Imported " << order.row_of_new.size() << " users into USER.BBS"
                << (file_io::file_exists(USER_BAK) ? "; the previous file is USER.BAK" : "");
    if (!order.left.empty()) context.out << "; " << order.left.size() << " appended to USER.OLD";
    context.out << ".\n";
  }
  // A new file in place needs its message files moved even when the swap
  // reported trouble afterwards.
  if (!swapped.in_place || !renumbered) return swapped.code;
  const int renamed = carry_out_renumbering(renumbering, context);
  return swapped.code == REPORT_OK ? renamed : swapped.code;
}
