// SPDX-License-Identifier: MIT
// userbbs export and import: every byte of the user file out as CSV or
// JSON, and back.
#include <algorithm>
#include <vector>

#include "common/text.h"
#include "common/file_io.h"
#include "common/file_set.h"
#include "report/columns.h"
#include "report/csv.h"
#include "report/json_rows.h"
#include "report/output_file.h"
#include "report/report.h"
#include "report/transfer.h"
#include "report/user_file_view.h"

void append_export_start(std::string& out, ExportFormat format) {
  if (format == ExportFormat::Csv) {
    for (std::size_t i = 0; i < COLUMN_COUNT; ++i) {
      if (i) out.push_back(',');
      out.append(COLUMNS[i].name);
    }
    out += "\r\n";
  } else if (format == ExportFormat::Json) {
    out += "[";
  }
}

void append_export_record(std::string& out, ExportFormat format, const unsigned char* record,
                          std::uint64_t n) {
  const UserRecord user = decode_record(record);
  if (format == ExportFormat::Csv) {
    // The row is put together in place and appended whole.
    char row[COLUMN_COUNT * (2 * MAX_CELL_BYTES + 3)];
    char* end = write_csv_row(row, user, n);
    *end++ = '\r';
    *end++ = '\n';
    out.append(row, end);
    return;
  }
  char object[MAX_JSON_OBJECT_BYTES];
  if (format == ExportFormat::Json) out += n ? ",\n" : "\n";
  out.append(object, write_json_object(object, user, n));
  if (format == ExportFormat::JsonLines) out += "\n";
}

void append_export_end(std::string& out, ExportFormat format) {
  if (format == ExportFormat::Json) out += "\n]\n";
}

std::string export_text(std::string_view user_file, ExportFormat format) {
  std::string out;
  append_export_start(out, format);
  for (std::uint64_t n = 0; n < user_file.size() / RECORD_SIZE; ++n)
    append_export_record(out, format, record_at(user_file, n), n);
  append_export_end(out, format);
  return out;
}

namespace {

// What the sink holds before it hands a chunk on: a mebibyte, and the
// record that goes past it.
constexpr std::size_t EXPORT_CHUNK_ROOM = (1u << 20) + MAX_JSON_OBJECT_BYTES;

std::string upper_base_name(const std::string& path) {
  std::size_t slash = path.find_last_of('/');
  std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  return fold_upper(base);
}

// An export written over a file of the set would destroy users.
bool names_a_user_file(const std::string& output, const std::string& input) {
  const std::string base = upper_base_name(output);
  const std::vector<std::string>& fixed = fixed_file_names();
  return std::find(fixed.begin(), fixed.end(), base) != fixed.end() || output == input;
}

// Streams the export through sink; false with *err at the first failure.
bool write_export(const ExportOptions& options, OutputChunks& sink, std::uint64_t* stray,
                  std::string* err) {
  // The chunk's room taken once: grown a record at a time, the buffer
  // would be copied and its fresh memory paid for again at every doubling.
  sink.buffer().reserve(EXPORT_CHUNK_ROOM);
  bool written = true;
  append_export_start(sink.buffer(), options.format);
  bool read = for_each_record(
      options.file,
      [&](const unsigned char* record, std::uint64_t n) {
        append_export_record(sink.buffer(), options.format, record, n);
        if (written) written = sink.maybe_flush(err);
      },
      stray, err);
  append_export_end(sink.buffer(), options.format);
  return read && written && sink.flush(err);
}

// The files an export may never replace: those of the set, as they are
// spelt here, and the user file it reads.
std::vector<std::string> guarded_files(const std::string& input) {
  std::vector<std::string> guarded{input};
  for (const std::string& name : fixed_file_names()) guarded.push_back(file_io::disk_name(name));
  return guarded;
}

}  // namespace

int run_export(const ExportOptions& options, const ReportContext& context) {
  if (!options.output.empty() && names_a_user_file(options.output, options.file)) {
    context.err << "userbbs export: will not write the export over " << options.output
                << ", a user file\n";
    return REPORT_USAGE;
  }
  std::string err;
  std::uint64_t stray = 0;
  bool ok = false;
  if (options.output.empty()) {
    OutputChunks sink(context.out);
    ok = write_export(options, sink, &stray, &err);
    context.out.flush();
  } else {
    // The user file is checked before the output is made, so that a
    // mistyped name leaves nothing behind.
    err = not_plain_file(options.file, false);
    OutputFile output;
    if (err.empty()) {
      switch (output.open(options.output, guarded_files(options.file), &err)) {
        case OutputFile::Opened::Refused:
          context.err << "userbbs export: " << err << "\n";
          return REPORT_USAGE;
        case OutputFile::Opened::Failed:
          break;
        case OutputFile::Opened::Ready: {
          OutputChunks sink(output);
          ok = write_export(options, sink, &stray, &err) && output.commit(&err);
        }
      }
    }
  }
  if (!ok) {
    context.err << "userbbs export: " << err << "\n";
    return REPORT_FILE_ERROR;
  }
  if (stray != 0)
    context.err << "userbbs export: " << options.file << " ends in " << stray
                << " bytes that are no whole record; they are not exported\n";
  return REPORT_OK;
}
