// SPDX-License-Identifier: MIT
// The import of a CSV export, row after row.  Nearly every row of a board
// holds only what an export writes, and goes straight into its record; the
// other rows are read again the full way, which words their problems.  In
// a large export, threads read and prepare the plain rows ahead.
#include <algorithm>
#include <optional>

#include "common/file_set.h"
#include "report/csv.h"
#include "report/import_rows.h"
#include "report/rows_read_ahead.h"

namespace {

std::string shown_name(std::string_view name) {
  return name.size() > 40 ? std::string(name.substr(0, 40)) + "..." : std::string(name);
}

// The header names the columns; every column that import reads must be
// there, once, and nothing else.  *columns receives each field's column.
bool read_header(const CsvRowView& header, std::vector<std::size_t>* columns,
                 std::vector<std::string>* problems) {
  std::vector<bool> seen(COLUMN_COUNT, false);
  for (std::string_view name : header.fields) {
    auto index = column_index(name);
    if (!index)
      problems->push_back("line 1, " + shown_name(name) + ": no such column");
    else if (seen[*index])
      problems->push_back("line 1, " + std::string(name) + ": column given twice");
    else
      seen[*index] = true;
    columns->push_back(index.value_or(COLUMN_COUNT));
  }
  // The record number tells which user a row is: without the column every
  // row would be a new user.
  for (std::size_t i = 0; i < COLUMN_COUNT; ++i)
    if (!seen[i] && (COLUMNS[i].kind != CellKind::Shown || i == RECORD_COLUMN))
      problems->push_back("line 1, " + std::string(COLUMNS[i].name) + ": column missing");
  return problems->empty();
}


// A plain row at *pos into its record, by way of its cells, *pos then
// after it; false for any other row.  Columns in the export's own order,
// as nearly every file has them, are split straight into their cells;
// otherwise a cell is empty where the header has no such column.
bool read_plain_row(std::string_view in, std::size_t* pos, const std::vector<std::size_t>& columns,
                    bool in_order, PlainCells* cells, PlainRecord* plain) {
  std::size_t next;
  if (in_order) {
    next = split_plain_row(in, *pos, cells->data(), COLUMN_COUNT);
  } else {
    std::string_view fields[COLUMN_COUNT];
    next = split_plain_row(in, *pos, fields, columns.size());
    *cells = PlainCells{};
    for (std::size_t f = 0; next != std::string_view::npos && f < columns.size(); ++f)
      (*cells)[columns[f]] = fields[f];
  }
  if (next == std::string_view::npos || !plain_row_to_record(*cells, plain)) return false;
  *pos = next;
  return true;
}

struct RowsState {
  std::string_view in;
  CsvRowReader& reader;
  const std::vector<std::size_t>& columns;
  bool in_order;  // the columns in the export's own order
  ImportRows* rows;
  std::vector<std::string>* problems;
  std::size_t pos;
  long line;
  RowsReadAhead* ahead;  // or null
  InputRow row{};
};

// A line of the input as one plain row, prepared.
PlainLineReader plain_line_reader(const RowsState& st) {
  return [in = st.in, &columns = st.columns, in_order = st.in_order,
          old_records = st.rows->old_records](const char* line, const char* line_end, bool broken,
                                              PreparedRow* row) {
    std::size_t next = static_cast<std::size_t>(line - in.data());
    PlainCells cells;
    PlainRecord plain;
    return read_plain_row(in, &next, columns, in_order, &cells, &plain) &&
           in.data() + next == (broken ? line_end + 1 : line_end) &&
           prepare_plain_row(plain, old_records, row);
  };
}

// The rows read ahead that start here, taken whole, one a line.
bool take_rows_read_ahead(RowsState& st) {
  const char* after = nullptr;
  const std::size_t count = st.ahead->take_run(
      st.in.data() + st.pos, st.rows->facts.size(), st.line,
      [&st](const PreparedRow& row, long line) { take_row(row, line, st.rows); }, &after);
  if (count == 0) return false;
  st.pos = static_cast<std::size_t>(after - st.in.data());
  st.line += static_cast<long>(count);
  return true;
}

// A row read the full way, with every problem it has.
bool read_full_row(RowsState& st) {
  CsvRowView csv;
  std::string err;
  st.reader.seek(st.pos, st.line);
  if (!st.reader.next(&csv, &err)) {
    st.problems->push_back(err);
    return false;
  }
  st.pos = st.reader.pos();
  st.line = st.reader.line();
  if (csv.fields.size() != st.columns.size()) {
    st.problems->push_back("line " + std::to_string(csv.line) + ": " +
                           std::to_string(csv.fields.size()) + " fields where the header has " +
                           std::to_string(st.columns.size()));
    st.rows->records.emplace_back();
    st.rows->facts.push_back({-1, static_cast<std::int32_t>(csv.line), false});
    return true;
  }
  st.row.line = csv.line;
  st.row.values.fill(std::nullopt);
  for (std::size_t f = 0; f < st.columns.size(); ++f)
    st.row.values[st.columns[f]] = InputValue{InputValue::Type::Text, csv.fields[f]};
  add_row(st.row, st.rows, st.problems);
  return true;
}

// The rows that start before until, in order; false when reading has to
// stop there.
bool read_rows(RowsState& st, std::size_t until) {
  PlainCells cells;
  PlainRecord plain;
  while (st.pos < until) {
    if (st.rows->facts.size() == MAX_RECORDS) {
      st.problems->push_back("line " + std::to_string(st.line) + ": more than " +
                             std::to_string(MAX_RECORDS) + " users");
      return false;
    }
    if (st.ahead && take_rows_read_ahead(st)) continue;
    std::size_t next = st.pos;
    if (read_plain_row(st.in, &next, st.columns, st.in_order, &cells, &plain) &&
        add_plain_row(plain, st.line, st.rows)) {
      st.pos = next;
      ++st.line;
      continue;
    }
    if (!read_full_row(st)) return false;
  }
  return true;
}

}  // namespace

bool import_csv(std::string_view text, ImportRows* rows, std::vector<std::string>* problems,
                std::optional<ReadAhead> read_ahead) {
  CsvRowReader reader;
  std::string err;
  CsvRowView header;
  std::vector<std::size_t> columns;
  if (!reader.start(text, &err) || (!reader.at_end() && !reader.next(&header, &err))) {
    problems->push_back(err);
    return false;
  }
  if (header.fields.empty()) {
    problems->push_back("line 1: no header row");
    return false;
  }
  if (!read_header(header, &columns, problems)) return false;
  const std::string_view in = reader.input();
  bool in_order = columns.size() == COLUMN_COUNT;
  for (std::size_t c = 0; c < columns.size(); ++c) in_order = in_order && columns[c] == c;
  RowsState st{in, reader, columns, in_order, rows, problems, reader.pos(), reader.line(), nullptr};
  const ReadAhead ahead = read_ahead ? *read_ahead : read_ahead_for(text.size());
  std::optional<RowsReadAhead> rows_ahead;
  if (ahead.threads > 0) {
    rows_ahead.emplace(in.substr(st.pos), ahead, plain_line_reader(st));
    st.ahead = &*rows_ahead;
  }
  read_rows(st, in.size());
  return problems->empty();
}
