// userbbs export and import: every byte of the user file out as CSV or
// JSON, and back.
#include <algorithm>

#include "common/file_io.h"
#include "common/file_set.h"
#include "report/columns.h"
#include "report/csv.h"
#include "report/json_rows.h"
#include "report/report.h"
#include "report/transfer.h"
#include "report/user_file_image.h"

namespace {

}  // namespace

std::string export_text(std::string_view user_file, ExportFormat format) {
  UserFileImage image;
  image.bytes.assign(user_file);
  std::string out;
  out.reserve(static_cast<std::size_t>(image.record_count()) * (format == ExportFormat::Csv ? 420 : 900) + 64);
  if (format == ExportFormat::Csv) {
    for (std::size_t i = 0; i < COLUMN_COUNT; ++i) {
      if (i) out.push_back(',');
      out.append(COLUMNS[i].name);
    }
    out += "\r\n";
  } else if (format == ExportFormat::Json) {
    out += "[";
  }
  for (std::uint64_t n = 0; n < image.record_count(); ++n) {
    auto cells = record_cells(image.record(n), n);
    if (format == ExportFormat::Csv) {
      for (std::size_t i = 0; i < COLUMN_COUNT; ++i) {
        if (i) out.push_back(',');
        append_csv_field(out, cells[i]);
      }
      out += "\r\n";
    } else {
      if (format == ExportFormat::Json) out += n ? ",\n" : "\n";
      append_json_object(out, cells);
      if (format == ExportFormat::JsonLines) out += "\n";
    }
  }
  if (format == ExportFormat::Json) out += "\n]\n";
  return out;
}

namespace {

std::string upper_base_name(const std::string& path) {
  std::size_t slash = path.find_last_of('/');
  std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  for (char& c : base)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return base;
}

// An export written over a file of the set would destroy users.
bool names_a_user_file(const std::string& output, const std::string& input) {
  const std::string base = upper_base_name(output);
  for (const std::string& name : {USER_BBS, USER_OLD, USER_BAK, USER_SCRATCH, USER_OLD_ASIDE, USER_MOVE_JOURNAL})
    if (base == name) return true;
  return output == input;
}

bool write_whole_file(const std::string& path, const std::string& text, std::string* err) {
  file_io::File file;
  if (!file.open(path, file_io::File::Mode::Create, err) || !file.write_at(0, text.data(), text.size(), err))
    return false;
  file.close();
  return true;
}

}  // namespace

int run_export(const ExportOptions& options, const ReportContext& context) {
  if (!options.output.empty() && names_a_user_file(options.output, options.file)) {
    context.err << "userbbs: will not write the export over " << options.output << ", a user file\n";
    return REPORT_USAGE;
  }
  UserFileImage image;
  std::string err;
  if (!load_user_file(options.file, &image, &err)) {
    context.err << "userbbs: " << err << "\n";
    return REPORT_FILE_ERROR;
  }
  if (image.stray_bytes() != 0)
    context.err << "userbbs: " << options.file << " ends in " << image.stray_bytes()
                << " bytes that are no whole record; they are not exported\n";
  std::string text = export_text(image.bytes, options.format);
  if (options.output.empty()) {
    context.out << text;
    context.out.flush();
    if (!context.out) {
      context.err << "userbbs: cannot write the export to standard output\n";
      return REPORT_FILE_ERROR;
    }
    return REPORT_OK;
  }
  if (!write_whole_file(options.output, text, &err)) {
    file_io::remove_file(options.output, nullptr);
    context.err << "userbbs: " << err << "\n";
    return REPORT_FILE_ERROR;
  }
  return REPORT_OK;
}
