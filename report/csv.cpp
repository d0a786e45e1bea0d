// SPDX-License-Identifier: MIT
#include "report/csv.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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
      if (pos + 1 >= in.size() || in[pos + 1] != '\n')
        return fail(line, "a carriage return without a line feed");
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
      line += std::count(in.begin() + static_cast<std::ptrdiff_t>(pos),
                         in.begin() + static_cast<std::ptrdiff_t>(quote), '\n');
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
    if (pos < in.size() && in[pos] == '"')
      return fail(line, "a quote inside a field that does not start with one");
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

bool parse_csv_rows(std::string_view input, const std::function<bool(const CsvRowView&)>& take,
                    std::string* err) {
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

// The commas and, apart, the quotes and line breaks of the 64 bytes from
// block: bit i stands for byte i.  Only the bytes before last count.
struct BlockStops {
  std::uint64_t commas = 0;
  std::uint64_t others = 0;
};

inline BlockStops stops_in_block(const char* block, const char* end, const char* last) {
  BlockStops s;
#if defined(__SSE2__)
  for (int k = 0; k < 4; ++k) {
    const char* p = block + 16 * k;
    if (p >= last) break;
    __m128i v;
    if (end - p >= 16) {
      v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    } else {
      // The last bytes of the input, looked at from a copy.
      alignas(16) char tail[16] = {};
      std::memcpy(tail, p, static_cast<std::size_t>(end - p));
      v = _mm_load_si128(reinterpret_cast<const __m128i*>(tail));
    }
    const auto bits = [&](__m128i m) {
      return static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm_movemask_epi8(m)))
             << (16 * k);
    };
    s.commas |= bits(_mm_cmpeq_epi8(v, _mm_set1_epi8(',')));
    s.others |= bits(_mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('"')),
                                  _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('\r')),
                                               _mm_cmpeq_epi8(v, _mm_set1_epi8('\n')))));
  }
#else
  for (int i = 0; i < 64 && block + i < last; ++i) {
    const char c = block[i];
    if (c == ',') s.commas |= std::uint64_t{1} << i;
    if (c == '"' || c == '\r' || c == '\n') s.others |= std::uint64_t{1} << i;
  }
#endif
  if (last - block < 64) {
    const std::uint64_t counted = (std::uint64_t{1} << (last - block)) - 1;
    s.commas &= counted;
    s.others &= counted;
  }
  return s;
}

// The stops of a row, 64 bytes at a time, up to last.
class RowStops {
 public:
  RowStops(const char* from, const char* end, const char* last)
      : end_(end), last_(last), block_(from), s_(stops_in_block(from, end, last)) {}
  const char* block() const { return block_; }
  BlockStops& stops() { return s_; }
  // On to the next block; false, with no stops left, past last.
  bool next_block() {
    block_ += 64;
    if (block_ >= last_) {
      s_ = {};
      return false;
    }
    s_ = stops_in_block(block_, end_, last_);
    return true;
  }
  // The stops before p forgotten, moving on to the block that holds p.
  void skip_to(const char* p) {
    while (p - block_ >= 64)
      if (!next_block()) return;
    const std::uint64_t kept = ~((std::uint64_t{1} << (p - block_)) - 1);
    s_.commas &= kept;
    s_.others &= kept;
  }
  // The next quote or line break, or the next stop of any kind; last when
  // there is none before it.
  const char* next_other() { return next_of(false); }
  const char* next_any() { return next_of(true); }

 private:
  const char* next_of(bool commas_too) {
    for (;;) {
      const std::uint64_t m = s_.others | (commas_too ? s_.commas : 0);
      if (m != 0) return block_ + std::countr_zero(m);
      if (!next_block()) return last_;
    }
  }
  const char* end_;
  const char* last_;
  const char* block_;
  BlockStops s_;
};

}  // namespace

// The commas, quotes and line breaks are found 64 bytes at a time; the
// commas before the block's first quote or line break end their fields in
// a loop of their own, without looking at the bytes between.
std::size_t split_plain_row(std::string_view input, std::size_t pos, std::string_view* fields,
                            std::size_t count) {
  constexpr std::size_t NOT_PLAIN = std::string_view::npos;
  const char* const end = input.data() + input.size();
  const char* const last = input.data() + std::min(input.size(), pos + MAX_CSV_ROW_BYTES);
  const char* start = input.data() + pos;
  RowStops row(start, end, last);
  std::size_t f = 0;
  for (;;) {
    BlockStops& s = row.stops();
    const std::uint64_t before_other = s.others != 0 ? (s.others & (0 - s.others)) - 1
                                                     : ~std::uint64_t{0};
    for (std::uint64_t c = s.commas & before_other; c != 0; c &= c - 1) {
      if (f + 1 == count) return NOT_PLAIN;
      const char* comma = row.block() + std::countr_zero(c);
      fields[f++] = std::string_view(start, static_cast<std::size_t>(comma - start));
      start = comma + 1;
    }
    s.commas &= ~before_other;
    const char* stop = last;
    if (s.others == 0) {
      if (row.next_block()) continue;
    } else {
      stop = row.block() + std::countr_zero(s.others);
      row.skip_to(stop + 1);
    }
    std::string_view field(start, static_cast<std::size_t>(stop - start));
    if (stop != last && *stop == '"') {
      // A quoted field: from a quote at its start to the next quote, with
      // no line break between, then a comma, a line break or the end; a
      // second quote doubling the first is not plain.
      if (stop != start) return NOT_PLAIN;
      const char* close = row.next_other();
      if (close == last || *close != '"') return NOT_PLAIN;
      field = std::string_view(start + 1, static_cast<std::size_t>(close - start - 1));
      row.skip_to(close + 1);
      stop = row.next_any();
      if (stop != close + 1 || (stop != last && *stop == '"')) return NOT_PLAIN;
      if (stop != last && *stop == ',') {
        if (f + 1 == count) return NOT_PLAIN;
        fields[f++] = field;
        start = stop + 1;
        row.skip_to(start);
        continue;
      }
    }
    // The last field: the end of the input, or a line break, LF or CR LF.
    if (f + 1 != count) return NOT_PLAIN;
    fields[f] = field;
    if (stop == end) return input.size();
    if (stop == last) return NOT_PLAIN;
    if (*stop == '\r') {
      if (stop + 1 == end || stop[1] != '\n') return NOT_PLAIN;
      ++stop;
    }
    return static_cast<std::size_t>(stop + 1 - input.data());
  }
}

bool parse_csv(std::string_view input, std::vector<CsvRow>* rows, std::string* err) {
  return parse_csv_rows(
      input,
      [&](const CsvRowView& row) {
        rows->push_back(
            CsvRow{row.line, std::vector<std::string>(row.fields.begin(), row.fields.end())});
        return true;
      },
      err);
}
