// SPDX-License-Identifier: MIT
// The import of a CSV export.  Nearly every row of a board holds only what
// an export writes, and goes straight into its record; the other rows are
// read again the full way, which words their problems.  A large input is
// read in pieces side by side first; each piece is taken only where the
// rows before it end exactly at its start, and read again in order
// otherwise, so the outcome is always that of reading row after row.
#include <algorithm>
#include <functional>
#include <system_error>
#include <thread>

#include "report/csv.h"
#include "report/import_rows.h"

namespace {

std::string shown_name(std::string_view name) {
  return name.size() > 40 ? std::string(name.substr(0, 40)) + "..." : std::string(name);
}

// The header names the columns; every column that import reads must be
// there, once, and nothing else.  *columns receives each field's column.
bool read_header(const CsvRowView& header, std::vector<std::size_t>* columns, std::vector<std::string>* problems) {
  std::vector<bool> seen(COLUMN_COUNT, false);
  for (std::string_view name : header.fields) {
    auto index = column_index(name);
    if (!index) problems->push_back("line 1, " + shown_name(name) + ": no such column");
    else if (seen[*index]) problems->push_back("line 1, " + std::string(name) + ": column given twice");
    else seen[*index] = true;
    columns->push_back(index.value_or(COLUMN_COUNT));
  }
  for (std::size_t i = 0; i < COLUMN_COUNT; ++i)
    if (!seen[i] && COLUMNS[i].kind != CellKind::Shown)
      problems->push_back("line 1, " + std::string(COLUMNS[i].name) + ": column missing");
  return problems->empty();
}


using Cells = std::array<std::string_view, COLUMN_COUNT>;

// A plain row at *pos as its cells (empty where the header has no such
// column); false for any other row.
bool plain_cells(std::string_view in, std::size_t* pos, const std::vector<std::size_t>& columns, Cells* cells) {
  std::string_view fields[COLUMN_COUNT];
  const std::size_t next = split_plain_row(in, *pos, fields, columns.size());
  if (next == std::string_view::npos) return false;
  *cells = Cells{};
  for (std::size_t f = 0; f < columns.size(); ++f) (*cells)[columns[f]] = fields[f];
  *pos = next;
  return true;
}

// A record number as an export writes it: digits without leading zeros.
long written_number(std::string_view text) {
  if (text.empty() || text.size() > 9 || (text[0] == '0' && text.size() > 1)) return -1;
  long n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return -1;
    n = n * 10 + (c - '0');
  }
  return n;
}

// One piece of the input read ahead: the records of its plain rows up to
// the first other row.  Where the rows give record numbers, all of them
// have to agree on the record number of the piece's first row (first).
struct Piece {
  std::size_t begin = 0, end = 0, stopped = 0;
  long first = -1;  // none given
  std::vector<RecordBytes> records;
};

void read_piece(std::string_view in, const std::vector<std::size_t>& columns, Piece* piece) {
  piece->records.reserve((piece->end - piece->begin) / 128 + 16);
  std::size_t pos = piece->begin;
  Cells cells;
  while (pos < piece->end) {
    std::size_t next = pos;
    if (!plain_cells(in, &next, columns, &cells)) break;
    if (!cells[RECORD_COLUMN].empty()) {
      const long given = written_number(cells[RECORD_COLUMN]);
      const long first = given - static_cast<long>(piece->records.size());
      if (given < 0 || (piece->first >= 0 && first != piece->first) || first < 0) break;
      piece->first = first;
    }
    piece->records.emplace_back();
    if (!plain_row_to_record(cells, &piece->records.back())) {
      piece->records.pop_back();
      break;
    }
    pos = next;
  }
  piece->stopped = pos;
}

// Pieces of about PIECE_BYTES or more, each starting where a line does,
// after the first part of the rows, which is read in order.  None for a
// small input.
constexpr std::size_t PIECE_BYTES = 64 << 10;
constexpr std::size_t MOST_PARTS = 8;

std::vector<Piece> plan_pieces(std::string_view in, std::size_t body) {
  const std::size_t parts = std::min(MOST_PARTS, (in.size() - body) / PIECE_BYTES);
  std::vector<Piece> pieces;
  for (std::size_t k = 1; k < parts; ++k) {
    const std::size_t line_end = in.find('\n', body + (in.size() - body) * k / parts);
    if (line_end == std::string_view::npos || line_end + 1 == in.size()) break;
    if (pieces.empty() || pieces.back().begin < line_end + 1) pieces.push_back(Piece{line_end + 1, 0, 0, -1, {}});
  }
  for (std::size_t k = 0; k < pieces.size(); ++k) pieces[k].end = k + 1 < pieces.size() ? pieces[k + 1].begin : in.size();
  for (Piece& piece : pieces) piece.stopped = piece.begin;
  return pieces;
}

// The readers of the pieces, joined however the import ends.
struct PieceReaders {
  std::vector<std::thread> threads;
  void start(std::string_view in, const std::vector<std::size_t>& columns, std::vector<Piece>* pieces) {
    for (Piece& piece : *pieces) {
      try {
        threads.emplace_back(read_piece, in, std::cref(columns), &piece);
      } catch (const std::system_error&) {
        // Left unread, the piece is read in order with the rest.
      }
    }
  }
  void join() {
    for (std::thread& thread : threads) thread.join();
    threads.clear();
  }
  ~PieceReaders() { join(); }
};

struct RowsState {
  std::string_view in;
  CsvRowReader& reader;
  const std::vector<std::size_t>& columns;
  std::vector<RecordBytes>* records;
  std::vector<std::string>* problems;
  std::size_t pos;
  long line;
  InputRow row{};
};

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
    st.problems->push_back("line " + std::to_string(csv.line) + ": " + std::to_string(csv.fields.size()) +
                           " fields where the header has " + std::to_string(st.columns.size()));
    st.records->emplace_back();
    return true;
  }
  st.row.line = csv.line;
  for (std::size_t f = 0; f < st.columns.size(); ++f)
    st.row.values[st.columns[f]] = InputValue{InputValue::Type::Text, csv.fields[f]};
  add_record(st.row, st.records, st.problems);
  return true;
}

// The rows that start before until, in order; false when reading has to
// stop there.
bool read_rows(RowsState& st, std::size_t until) {
  Cells cells;
  while (st.pos < until) {
    if (st.records->size() == MAX_RECORDS) {
      st.problems->push_back("line " + std::to_string(st.line) + ": more than 65535 users");
      return false;
    }
    std::size_t next = st.pos;
    if (plain_cells(st.in, &next, st.columns, &cells) && at_place(cells[RECORD_COLUMN], st.records->size())) {
      st.records->emplace_back();
      if (plain_row_to_record(cells, &st.records->back())) {
        st.pos = next;
        ++st.line;
        continue;
      }
      st.records->pop_back();
    }
    if (!read_full_row(st)) return false;
  }
  return true;
}

// A piece read ahead counts where the rows before it end at its start and
// its record numbers are those of its places.  Its rows are plain, one
// line each.
bool take_piece(const Piece& piece, RowsState& st) {
  const std::size_t have = st.records->size();
  if (piece.first >= 0 && static_cast<std::size_t>(piece.first) != have) return false;
  if (have + piece.records.size() > MAX_RECORDS) return false;
  st.records->insert(st.records->end(), piece.records.begin(), piece.records.end());
  st.pos = piece.stopped;
  st.line += static_cast<long>(piece.records.size());
  return true;
}

}  // namespace

bool import_csv(std::string_view text, std::vector<RecordBytes>* records, std::vector<std::string>* problems) {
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
  std::vector<Piece> pieces = plan_pieces(in, reader.pos());
  PieceReaders readers;
  readers.start(in, columns, &pieces);
  RowsState st{in, reader, columns, records, problems, reader.pos(), reader.line()};
  bool going = read_rows(st, pieces.empty() ? in.size() : pieces[0].begin);
  readers.join();
  for (std::size_t k = 0; going && st.pos < in.size();) {
    while (k < pieces.size() && pieces[k].begin < st.pos) ++k;
    if (k < pieces.size() && pieces[k].begin == st.pos) {
      take_piece(pieces[k++], st);
      continue;
    }
    going = read_rows(st, k < pieces.size() ? pieces[k].begin : in.size());
  }
  return problems->empty();
}
