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
bool parse_csv_rows(std::string_view input, const std::function<bool(const CsvRowView&)>& take, std::string* err);
