// SPDX-License-Identifier: MIT
// Comma-separated values as RFC 4180 writes them: CR LF after every row,
// a field in double quotes when it holds a comma, a quote, a line break or
// a blank at either end, a quote inside doubled.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

// Longer rows are refused rather than read: no row of an export comes near.
inline constexpr std::size_t MAX_CSV_ROW_BYTES = 16384;

void append_csv_field(std::string& out, std::string_view field);
// The same, written at out, which has room for twice the field and two
// quotes; returns the end of what was written.
char* write_csv_field(char* out, std::string_view field);

struct CsvRow {
  long line = 0;  // the line the row starts on, from 1
  std::vector<std::string> fields;
};

// Splits the whole input into rows.  A UTF-8 byte-order mark at the start is
// skipped; the last row may lack its line break; LF alone ends a row too.
// False with "line N: why" in *err at the first malformed spot.
bool parse_csv(std::string_view input, std::vector<CsvRow>* rows, std::string* err);

// The same, one row at a time, as views into the input (or, for a quoted
// field with doubled quotes, into storage of the row); they last until take
// returns.  take returns false to stop early (parse_csv_rows then returns
// true).
struct CsvRowView {
  long line = 0;
  std::vector<std::string_view> fields;
};
bool parse_csv_rows(std::string_view input, const std::function<bool(const CsvRowView&)>& take,
                    std::string* err);

// The same, row by row as the caller asks, from the start or from any
// place where a row starts.
class CsvRowReader {
 public:
  // False with "line N: a NUL byte" in *err for input that holds one.
  bool start(std::string_view input, std::string* err);
  // The input without its byte-order mark and blank lines at the end; the
  // places below are into it.
  std::string_view input() const { return in_; }
  bool at_end() const { return pos_ >= in_.size(); }
  std::size_t pos() const { return pos_; }
  long line() const { return line_; }
  void seek(std::size_t pos, long line) { pos_ = pos, line_ = line; }
  // One row; false with "line N: why" in *err at a malformed one.
  bool next(CsvRowView* row, std::string* err);

 private:
  std::string_view in_;
  std::size_t pos_ = 0;
  long line_ = 1;
  std::vector<std::string> unquoted_;
  std::vector<std::size_t> owned_at_;
};

// A row of count fields, each unquoted or quoted without doubled quotes or
// line breaks, that starts at pos of input (as CsvRowReader::input gives
// it): its fields into fields[0..count), and the place after its line
// break.  npos for any other row, which CsvRowReader then reads.
std::size_t split_plain_row(std::string_view input, std::size_t pos, std::string_view* fields,
                            std::size_t count);
