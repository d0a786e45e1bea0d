// SPDX-License-Identifier: MIT
#include "report/csv.h"

#include <algorithm>
#include <array>
#include <cstring>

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

  // Apart from the reading, which it would only slow.
  [[gnu::cold]] bool fail(long at, const std::string& why) {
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

  // The field between its quotes: a view into the input, unless doubled
  // quotes have to be made single, which is done in *unquoted.
  bool quoted_field(std::string_view* field, std::string* unquoted, bool* owned) {
    const long start = line;
    const std::size_t first = ++pos;
    *owned = false;
    for (;;) {
      std::size_t quote = in.find('"', pos);
      if (quote == std::string_view::npos) return fail(start, "a quoted field that never ends");
      line += std::count(in.begin() + static_cast<std::ptrdiff_t>(pos), in.begin() + static_cast<std::ptrdiff_t>(quote),
                         '\n');
      if (*owned) unquoted->append(in.data() + pos, quote - pos);
      pos = quote + 1;
      if (pos < in.size() && in[pos] == '"') {
        if (!*owned) unquoted->assign(in.data() + first, quote - first);
        *owned = true;
        unquoted->push_back('"');
        ++pos;
        continue;
      }
      if (pos < in.size() && in[pos] != ',' && !at_row_end())
        return fail(line, "text after the closing quote of a field");
      if (!*owned) *field = in.substr(first, quote - first);
      return true;
    }
  }

  bool plain_field(std::string_view* field) {
    static constexpr auto STOPS = [] {
      std::array<bool, 256> stops{};
      for (unsigned char c : {',', '\r', '\n', '"'}) stops[c] = true;
      return stops;
    }();
    const char* const first = in.data() + pos;
    const char* const last = in.data() + in.size();
    const char* end = first;
    while (end != last && !STOPS[static_cast<unsigned char>(*end)]) ++end;
    *field = std::string_view(first, static_cast<std::size_t>(end - first));
    pos += static_cast<std::size_t>(end - first);
    if (pos < in.size() && in[pos] == '"') return fail(line, "a quote inside a field that does not start with one");
    return true;
  }

  // Reads one row into out.  Fields with doubled quotes are kept in
  // unquoted, one string each, and viewed only once the row is whole, so
  // that no view is left behind by a string that grew.
  bool row(CsvRowView* out, std::vector<std::string>* unquoted) {
    out->line = line;
    out->fields.clear();
    const std::size_t start = pos;
    std::size_t owned_count = 0;
    owned_at_.clear();
    for (;;) {
      out->fields.emplace_back();
      bool ok = true;
      if (pos < in.size() && in[pos] == '"') {
        if (owned_count == unquoted->size()) unquoted->emplace_back();
        bool owned = false;
        ok = quoted_field(&out->fields.back(), &(*unquoted)[owned_count], &owned);
        if (owned) owned_at_.push_back(out->fields.size() - 1), ++owned_count;
      } else {
        ok = plain_field(&out->fields.back());
      }
      if (!ok) return false;
      if (pos - start > MAX_CSV_ROW_BYTES)
        return fail(out->line, "a row longer than " + std::to_string(MAX_CSV_ROW_BYTES) + " bytes");
      if (pos < in.size() && in[pos] == ',') {
        ++pos;
        continue;
      }
      for (std::size_t i = 0; i < owned_at_.size(); ++i) out->fields[owned_at_[i]] = (*unquoted)[i];
      return end_of_row();
    }
  }

  std::vector<std::size_t>& owned_at_;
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

char* write_csv_field(char* out, std::string_view field) {
  if (!needs_quotes(field)) return std::copy(field.begin(), field.end(), out);
  *out++ = '"';
  for (char c : field) {
    *out++ = c;
    if (c == '"') *out++ = '"';
  }
  *out++ = '"';
  return out;
}

bool CsvRowReader::start(std::string_view input, std::string* err) {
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
  in_ = input;
  pos_ = 0;
  line_ = 1;
  return true;
}

bool CsvRowReader::next(CsvRowView* row, std::string* err) {
  CsvScanner scan{in_, pos_, line_, err, owned_at_};
  const bool ok = scan.row(row, &unquoted_);
  pos_ = scan.pos;
  line_ = scan.line;
  return ok;
}

bool parse_csv_rows(std::string_view input, const std::function<bool(const CsvRowView&)>& take, std::string* err) {
  CsvRowReader reader;
  if (!reader.start(input, err)) return false;
  CsvRowView row;
  while (!reader.at_end()) {
    if (!reader.next(&row, err)) return false;
    if (!take(row)) return true;
  }
  return true;
}

namespace {

// Where each byte leaves a plain field: at a comma, a line break or a quote.
constexpr auto PLAIN_STOPS = [] {
  std::array<bool, 256> stops{};
  for (unsigned char c : {',', '\r', '\n', '"'}) stops[c] = true;
  return stops;
}();

// One field at p of a plain row, into *field; the byte after it, or null.
const char* plain_row_field(const char* p, const char* last, std::string_view* field) {
  if (p != last && *p == '"') {
    const char* first = p + 1;
    const char* quote = static_cast<const char*>(std::memchr(first, '"', static_cast<std::size_t>(last - first)));
    if (quote == nullptr || (quote + 1 != last && quote[1] == '"')) return nullptr;
    for (const char* c = first; c != quote; ++c)
      if (*c == '\n' || *c == '\r') return nullptr;
    *field = std::string_view(first, static_cast<std::size_t>(quote - first));
    return quote + 1;
  }
  const char* end = p;
  while (end != last && !PLAIN_STOPS[static_cast<unsigned char>(*end)]) ++end;
  if (end != last && *end == '"') return nullptr;
  *field = std::string_view(p, static_cast<std::size_t>(end - p));
  return end;
}

}  // namespace

std::size_t split_plain_row(std::string_view input, std::size_t pos, std::string_view* fields, std::size_t count) {
  const char* p = input.data() + pos;
  const char* const last = input.data() + std::min(input.size(), pos + MAX_CSV_ROW_BYTES);
  for (std::size_t f = 0; f < count; ++f) {
    if (f > 0) {
      if (p == last || *p != ',') return std::string_view::npos;
      ++p;
    }
    p = plain_row_field(p, last, &fields[f]);
    if (p == nullptr) return std::string_view::npos;
  }
  const char* const end = input.data() + input.size();
  if (p == end) return input.size();
  if (*p == '\r' && p + 1 != end && p[1] == '\n') ++p;
  if (*p != '\n') return std::string_view::npos;
  return static_cast<std::size_t>(p + 1 - input.data());
}

bool parse_csv(std::string_view input, std::vector<CsvRow>* rows, std::string* err) {
  return parse_csv_rows(
      input,
      [&](const CsvRowView& row) {
        rows->push_back(CsvRow{row.line, std::vector<std::string>(row.fields.begin(), row.fields.end())});
        return true;
      },
      err);
}
