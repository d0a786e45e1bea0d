// userbbs import: the users of an export become USER.BBS.  Every row is
// checked before anything is written; a valid import is written to
// USER.$$$, synced, and swapped in with USER.BAK kept, under the lock.
#include <algorithm>
#include <charconv>

#include "common/file_io.h"
#include "common/file_set.h"
#include "common/guard.h"
#include "report/columns.h"
#include "report/csv.h"
#include "report/json_rows.h"
#include "report/report.h"
#include "report/transfer.h"

namespace {

constexpr std::uint64_t MAX_IMPORT_BYTES = 256u << 20;
constexpr std::size_t MAX_RECORDS = 65535;
constexpr std::size_t PROBLEMS_SHOWN = 50;

bool read_input(const std::string& path, std::string* text, std::string* err) {
  file_io::File file;
  std::uint64_t size = 0;
  if (!file.open(path, file_io::File::Mode::Read, err) || !file.size(&size, err)) return false;
  if (size > MAX_IMPORT_BYTES) {
    *err = path + " is larger than " + std::to_string(MAX_IMPORT_BYTES >> 20) + " MiB, more than any export";
    return false;
  }
  text->assign(static_cast<std::size_t>(size), '\0');
  std::size_t got = 0;
  if (!file.read_at(0, text->data(), text->size(), &got, err)) return false;
  text->resize(got);
  return true;
}

std::string shown_name(const std::string& name) {
  return name.size() > 40 ? name.substr(0, 40) + "..." : name;
}

// The header names the columns; every column that import reads must be
// there, once, and nothing else.  *columns receives each field's column.
bool read_header(const CsvRow& header, std::vector<std::size_t>* columns, std::vector<std::string>* problems) {
  std::vector<bool> seen(COLUMN_COUNT, false);
  for (const std::string& name : header.fields) {
    auto index = column_index(name);
    if (!index) problems->push_back("line 1, " + shown_name(name) + ": no such column");
    else if (seen[*index]) problems->push_back("line 1, " + name + ": column given twice");
    else seen[*index] = true;
    columns->push_back(index.value_or(COLUMN_COUNT));
  }
  for (std::size_t i = 0; i < COLUMN_COUNT; ++i)
    if (!seen[i] && COLUMNS[i].kind != CellKind::Shown)
      problems->push_back("line 1, " + std::string(COLUMNS[i].name) + ": column missing");
  return problems->empty();
}

// A record number, where the row gives one, must be the row's place: the
// message files #.BBS follow the record numbers, and rows that moved would
// part users from their files.
void check_place(const InputRow& row, std::size_t place, std::vector<std::string>* problems) {
  static const std::size_t RECORD_COLUMN = *column_index("record");
  const auto& given = row.values[RECORD_COLUMN];
  if (!given || given->text.empty()) return;
  char digits[24];
  auto [end, ec] = std::to_chars(digits, digits + sizeof digits, place);
  if (given->text == std::string_view(digits, static_cast<std::size_t>(end - digits))) return;
  problems->push_back("line " + std::to_string(row.line) + ", record: is " + given->text + " but the row is record " +
                      std::to_string(place) + "; keep the rows in file order, or leave the record empty");
}

void add_record(const InputRow& row, std::vector<RecordBytes>* records, std::vector<std::string>* problems) {
  check_place(row, records->size(), problems);
  records->emplace_back();
  row_to_record(row, &records->back(), problems);
}

// Row by row, into records as they come, so that a large import holds the
// records and one row, never every row's texts.
bool import_csv(std::string_view text, std::vector<RecordBytes>* records, std::vector<std::string>* problems) {
  std::vector<std::size_t> columns;
  InputRow row;
  bool header_ok = true, too_many = false;
  std::string err;
  bool parsed = parse_csv_rows(
      text,
      [&](CsvRow& csv) {
        if (columns.empty()) return header_ok = read_header(csv, &columns, problems);
        if (records->size() == MAX_RECORDS) {
          problems->push_back("line " + std::to_string(csv.line) + ": more than 65535 users");
          return !(too_many = true);
        }
        if (csv.fields.size() != columns.size()) {
          problems->push_back("line " + std::to_string(csv.line) + ": " + std::to_string(csv.fields.size()) +
                              " fields where the header has " + std::to_string(columns.size()));
          records->emplace_back();
          return true;
        }
        row.line = csv.line;
        for (std::size_t f = 0; f < columns.size(); ++f) {
          if (!row.values[columns[f]]) row.values[columns[f]].emplace();
          // Swapped, not copied: both strings keep their storage for the next row.
          row.values[columns[f]]->text.swap(csv.fields[f]);
        }
        add_record(row, records, problems);
        return true;
      },
      &err);
  if (!parsed) problems->push_back(err);
  if (parsed && columns.empty() && header_ok) problems->push_back("line 1: no header row");
  return problems->empty();
}

bool write_scratch(const std::vector<RecordBytes>& records, std::string* err) {
  file_io::File scratch;
  if (!scratch.open(USER_SCRATCH, file_io::File::Mode::Create, err)) return false;
  file_io::RecordWriter writer(scratch, false);
  for (const RecordBytes& r : records)
    if (!writer.put(r.data(), err)) return false;
  return writer.flush(err) && finish_scratch_file(scratch, err);
}

// A directory without a USER.BBS gets the new file without a backup.
SwapResult put_in_place(std::string* err) {
  if (file_io::file_exists(USER_BBS)) return replace_with_backup(err);
  if (!file_io::rename_noreplace(USER_SCRATCH, USER_BBS, err)) return SwapResult::Unchanged;
  return file_io::sync_directory(".", err) ? SwapResult::Done : SwapResult::NotDurable;
}

int refuse(const std::vector<std::string>& problems, const ImportOptions& options, std::ostream& err) {
  std::string text;
  for (std::size_t i = 0; i < problems.size() && i < PROBLEMS_SHOWN; ++i) text += problems[i] + "\n";
  if (problems.size() > PROBLEMS_SHOWN)
    text += "... and " + std::to_string(problems.size() - PROBLEMS_SHOWN) + " more problems\n";
  text += "Nothing imported from " + options.input + "; USER.BBS was left as it was.\n";
  err << text;
  return REPORT_FINDINGS;
}

}  // namespace

bool parse_import(std::string_view text, ExportFormat format, std::vector<RecordBytes>* records,
                  std::vector<std::string>* problems) {
  records->clear();
  // No row of an export is shorter than about a hundred bytes; reserving
  // spares copying the records as the vector grows.
  records->reserve(std::min<std::size_t>(MAX_RECORDS, text.size() / 100 + 1));
  if (format == ExportFormat::Csv) {
    if (!import_csv(text, records, problems)) return false;
  } else {
    std::vector<InputRow> rows;
    if (!parse_json_rows(text, format == ExportFormat::Json ? JsonLayout::Array : JsonLayout::Lines, &rows, problems))
      return false;
    for (const InputRow& row : rows) add_record(row, records, problems);
  }
  if (records->empty()) problems->push_back("line 1: no users; an empty USER.BBS is not imported");
  return problems->empty();
}

int run_import(const ImportOptions& options, const ReportContext& context) {
  std::string text, err;
  if (!read_input(options.input, &text, &err)) {
    context.err << "userbbs: " << err << "\n";
    return REPORT_FILE_ERROR;
  }
  std::vector<RecordBytes> records;
  std::vector<std::string> problems;
  if (!parse_import(text, options.format, &records, &problems)) return refuse(problems, options, context.err);

  DirectoryLock lock;
  if (guard_file_set(lock, context.out) != GuardStatus::Ready) return REPORT_FILE_ERROR;
  if (!write_scratch(records, &err)) {
    file_io::remove_file(USER_SCRATCH, nullptr);
    context.err << "userbbs: " << err << "\nUSER.BBS was left as it was.\n";
    return REPORT_FILE_ERROR;
  }
  SwapResult swapped = put_in_place(&err);
  if (swapped != SwapResult::Done) {
    context.err << swap_failure_message(swapped, err);
    return REPORT_FILE_ERROR;
  }
  context.out << "Imported " << records.size() << " users into USER.BBS"
              << (file_io::file_exists(USER_BAK) ? "; the previous file is USER.BAK.\n" : ".\n");
  return REPORT_OK;
}
