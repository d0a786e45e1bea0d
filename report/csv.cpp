#include "report/csv.h"

#include <array>

namespace {

bool needs_quotes(std::string_view field) {
  if (field.empty()) return false;
  if (field.front() == ' ' || field.back() == ' ') return true;
  for (char c : field)
    if (c == ',' || c == '"' || c == '\r' || c == '\n') return true;
  return false;
}

struct CsvScanner {
  std::string_view in;
  std::size_t pos = 0;
  long line = 1;
  std::string* err;

  bool fail(long at, const std::string& why) {
    *err = "line " + std::to_string(at) + ": " + why;
    return false;
  }
  bool at_row_end() const { return pos >= in.size() || in[pos] == '\n' || in[pos] == '\r'; }

  // Steps over the line break that ends a row; false for a lone CR.
  bool end_of_row() {
    if (pos >= in.size()) return true;
    if (in[pos] == '\r') {
      if (pos + 1 >= in.size() || in[pos + 1] != '\n') return fail(line, "a carriage return without a line feed");
      ++pos;
    }
    ++pos;
    ++line;
    return true;
  }

  bool quoted_field(std::string* field) {
    const long start = line;
    ++pos;
    for (;;) {
      if (pos >= in.size()) return fail(start, "a quoted field that never ends");
      char c = in[pos++];
      if (c == '"') {
        if (pos < in.size() && in[pos] == '"') {
          field->push_back('"');
          ++pos;
          continue;
        }
        if (pos < in.size() && in[pos] != ',' && !at_row_end())
          return fail(line, "text after the closing quote of a field");
        return true;
      }
      if (c == '\n') ++line;
      field->push_back(c);
    }
  }

  bool plain_field(std::string* field) {
    static constexpr auto STOPS = [] {
      std::array<bool, 256> stops{};
      for (unsigned char c : {',', '\r', '\n', '"'}) stops[c] = true;
      return stops;
    }();
    std::size_t end = pos;
    while (end < in.size() && !STOPS[static_cast<unsigned char>(in[end])]) ++end;
    field->append(in.data() + pos, end - pos);
    pos = end;
    if (pos < in.size() && in[pos] == '"') return fail(line, "a quote inside a field that does not start with one");
    return true;
  }

  // Reads one row into out, reusing the storage of its fields.
  bool row(CsvRow* out) {
    out->line = line;
    const std::size_t start = pos;
    std::size_t used = 0;
    for (;;) {
      if (used == out->fields.size()) out->fields.emplace_back();
      std::string& field = out->fields[used++];
      field.clear();
      bool ok = pos < in.size() && in[pos] == '"' ? quoted_field(&field) : plain_field(&field);
      if (!ok) return false;
      if (pos - start > MAX_CSV_ROW_BYTES)
        return fail(out->line, "a row longer than " + std::to_string(MAX_CSV_ROW_BYTES) + " bytes");
      if (pos < in.size() && in[pos] == ',') {
        ++pos;
        continue;
      }
      out->fields.resize(used);
      return end_of_row();
    }
  }
};

}  // namespace

void append_csv_field(std::string& out, std::string_view field) {
  if (!needs_quotes(field)) {
    out.append(field);
    return;
  }
  out.push_back('"');
  for (std::size_t quote; (quote = field.find('"')) != std::string_view::npos;) {
    out.append(field.substr(0, quote + 1));
    out.push_back('"');
    field.remove_prefix(quote + 1);
  }
  out.append(field);
  out.push_back('"');
}

bool parse_csv_rows(std::string_view input, const std::function<bool(CsvRow&)>& take, std::string* err) {
  if (input.substr(0, 3) == "\xEF\xBB\xBF") input.remove_prefix(3);
  if (std::size_t nul = input.find('\0'); nul != std::string_view::npos) {
    long line = 1;
    for (std::size_t i = 0; i < nul; ++i) line += input[i] == '\n';
    *err = "line " + std::to_string(line) + ": a NUL byte";
    return false;
  }
  // Blank lines at the end are no rows.
  while (!input.empty() && (input.back() == '\n' || input.back() == '\r')) {
    std::size_t keep = input.size() - 1;
    if (input.back() == '\n' && keep > 0 && input[keep - 1] == '\r') --keep;
    if (keep == 0 || input[keep - 1] != '\n') break;
    input = input.substr(0, keep);
  }
  CsvScanner scan{input, 0, 1, err};
  CsvRow row;
  while (scan.pos < input.size()) {
    if (!scan.row(&row)) return false;
    if (!take(row)) return true;
  }
  return true;
}

bool parse_csv(std::string_view input, std::vector<CsvRow>* rows, std::string* err) {
  return parse_csv_rows(input, [&](CsvRow& row) { rows->push_back(row); return true; }, err);
}
