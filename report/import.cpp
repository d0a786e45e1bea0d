// SPDX-License-Identifier: MIT
// userbbs import: the users of an export become USER.BBS.  Every row is
// checked before anything is written; a valid import is written to
// USER.$$$, synced, and swapped in with USER.BAK kept, under the lock.
#include <algorithm>
#include <charconv>
#include <cstdint>


#include "common/aligned_buffer.h"
#include "common/file_io.h"
#include "common/file_set.h"
#include "common/guard.h"
#include "report/columns.h"
#include "report/import_rows.h"
#include "report/json_rows.h"
#include "report/report.h"
#include "report/transfer.h"

namespace {

constexpr std::uint64_t MAX_IMPORT_BYTES = 256u << 20;
constexpr std::size_t PROBLEMS_SHOWN = 50;

// The whole input in memory, not zero-filled first: every byte is read over.
// The input as the page cache holds it, mapped rather than copied: a whole
// board's export would otherwise be read over into fresh memory first.
// Another program cutting the file short while it is read would end the
// import at once, before anything is written; nothing of the suite writes
// an export behind the user's back.
struct InputText {
  file_io::File file;
  file_io::MappedFile map;
  std::string_view view() const { return std::string_view(reinterpret_cast<const char*>(map.data()), map.size()); }
};

bool read_input(const std::string& path, InputText* text, std::string* err) {
  std::uint64_t size = 0;
  if (!text->file.open(path, file_io::File::Mode::Read, err) || !text->file.size(&size, err)) return false;
  if (size > MAX_IMPORT_BYTES) {
    *err = path + " is larger than " + std::to_string(MAX_IMPORT_BYTES >> 20) + " MiB, more than any export";
    return false;
  }
  if (!text->map.map(text->file, size, err)) return false;
  text->map.advise(file_io::MappedFile::Access::Sequential);
  return true;
}

}  // namespace

bool at_place(std::string_view given, std::size_t place) {
  if (given.empty()) return true;
  char digits[24];
  auto [end, ec] = std::to_chars(digits, digits + sizeof digits, place);
  return given == std::string_view(digits, static_cast<std::size_t>(end - digits));
}

static void check_place(const InputRow& row, std::size_t place, std::vector<std::string>* problems) {
  const auto& given = row.values[RECORD_COLUMN];
  if (!given || at_place(given->text, place)) return;
  problems->push_back("line " + std::to_string(row.line) + ", record: is " + std::string(given->text) +
                      " but the row is record " +
                      std::to_string(place) + "; keep the rows in file order, or leave the record empty");
}

void add_record(const InputRow& row, std::vector<RecordBytes>* records, std::vector<std::string>* problems) {
  check_place(row, records->size(), problems);
  records->emplace_back();
  row_to_record(row, &records->back(), problems);
}

namespace {

// The records lie side by side already, so they go out straight from
// where they are, in large pieces; the disk starts on each piece while the
// next is handed over, which leaves the sync less to wait for.
bool write_scratch(const std::vector<RecordBytes>& records, std::string* err) {
  static_assert(sizeof(RecordBytes) == RECORD_SIZE);
  constexpr std::size_t PIECE = 4096 * RECORD_SIZE;
  file_io::File scratch;
  if (!scratch.open(USER_SCRATCH, file_io::File::Mode::Create, err)) return false;
  const auto* bytes = reinterpret_cast<const unsigned char*>(records.data());
  const std::size_t total = records.size() * RECORD_SIZE;
  for (std::size_t done = 0; done < total; done += PIECE) {
    const std::size_t n = std::min(PIECE, total - done);
    if (!scratch.append(bytes + done, n, err)) return false;
    scratch.start_writeback(done, n);
  }
  return finish_scratch_file(scratch, err);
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
  // A row is seldom much shorter than its record, so about as many bytes
  // of records as of input are prepared; the reservation is kept generous.
  prepare_for_filling(records->data(), std::min(records->capacity() * sizeof(RecordBytes), text.size() + text.size() / 8));
  if (format == ExportFormat::Csv) {
    if (!import_csv(text, records, problems)) return false;
  } else {
    const JsonLayout layout = format == ExportFormat::Json ? JsonLayout::Array : JsonLayout::Lines;
    if (!import_json(text, layout, records, problems)) return false;
  }
  if (records->empty()) problems->push_back("line 1: no users; an empty USER.BBS is not imported");
  return problems->empty();
}

int run_import(const ImportOptions& options, const ReportContext& context) {
  InputText text;
  std::string err;
  if (!read_input(options.input, &text, &err)) {
    context.err << "userbbs: " << err << "\n";
    return REPORT_FILE_ERROR;
  }
  std::vector<RecordBytes> records;
  std::vector<std::string> problems;
  if (!parse_import(text.view(), options.format, &records, &problems)) return refuse(problems, options, context.err);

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
