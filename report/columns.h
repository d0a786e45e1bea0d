// SPDX-License-Identifier: MIT
// The columns of an export and the way back from them: every field of the
// record under its own name, the option bits one by one, the date also in
// ISO form, and the bytes that no field shows in one hex column, so that an
// export read back gives the same 180 bytes.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/user_record.h"

enum class CellKind {
  Text,    // a text field, UTF-8 in the export, CP437 in the record
  Number,  // a whole number
  Flag,    // one option bit: 0 or 1 (false or true in JSON)
  Level,   // a privilege or help level: its name, or the number when it has none
  Hex,     // the hidden bytes
  Shown,   // only shown, never read back (the record number, the ISO date)
};

struct Column {
  std::string_view name;
  CellKind kind;
};

inline constexpr std::size_t COLUMN_COUNT = 27;
inline constexpr std::array<Column, COLUMN_COUNT> COLUMNS = {{
    {"record", CellKind::Shown},
    {"name", CellKind::Text},
    {"address", CellKind::Text},
    {"password", CellKind::Text},
    {"times_called", CellKind::Number},
    {"help_level", CellKind::Level},
    {"tabs_sent", CellKind::Number},
    {"last_msg_area", CellKind::Number},
    {"graphics", CellKind::Flag},
    {"more", CellKind::Flag},
    {"lore", CellKind::Flag},
    {"clear_screen", CellKind::Flag},
    {"other_option_bits", CellKind::Number},
    {"privilege", CellKind::Level},
    {"last_call_date", CellKind::Text},
    {"last_call_iso", CellKind::Shown},
    {"time_today", CellKind::Number},
    {"status_flags", CellKind::Number},
    {"upload_kb", CellKind::Number},
    {"download_kb", CellKind::Number},
    {"download_today_kb", CellKind::Number},
    {"last_file_area", CellKind::Number},
    {"screen_width", CellKind::Number},
    {"screen_height", CellKind::Number},
    {"credit_cents", CellKind::Number},
    {"debit_cents", CellKind::Number},
    {"hidden_bytes", CellKind::Hex},
}};

using RecordCells = std::array<std::string, COLUMN_COUNT>;

// The cells of one record, in the order of COLUMNS, reusing the cells'
// storage from one record to the next.
void fill_record_cells(const UserRecord& user, std::uint64_t number, RecordCells& cells);
// One cell, written at out with room for MAX_CELL_BYTES; returns the
// cell's end.  The longest is the hidden bytes: six groups of hex digits,
// two per byte, between five bars.
inline constexpr std::size_t MAX_CELL_BYTES = 512;
char* write_cell(char* out, const UserRecord& user, std::uint64_t number, std::size_t column);
// Whether the fields that column shows are the same in both records, so
// that its cells are too; false leaves the cells to be compared.
bool same_fields_shown(const UserRecord& a, const UserRecord& b, std::size_t column);
// A whole CSV row without its line break, as the cells quoted by
// append_csv_field would give it, with room for COLUMN_COUNT cells.
char* write_csv_row(char* out, const UserRecord& user, std::uint64_t number);
// One value as the input gave it.  CSV gives only Text; JSON says which of
// its types the value was.
struct InputValue {
  enum class Type { Text, Number, Boolean, Other } type = Type::Text;
  std::string_view text;  // for Boolean "0" or "1"; kept by the reader until the row is done
};

struct InputRow {
  long line = 0;  // where the row starts in the input
  std::array<std::optional<InputValue>, COLUMN_COUNT> values;
};

// Index into COLUMNS, or none.
std::optional<std::size_t> column_index(std::string_view name);

// The import's one reading of a whole number in a field: an optional
// minus and one to 12 digits, nothing else; none for any other text.
std::optional<long> whole_number(std::string_view text);
// The same for a text of one to five bytes, as an export writes every
// number, read at once without a branch per digit: *value, and whether
// every byte was a digit.
[[gnu::always_inline]] inline bool short_whole_number(std::string_view text, unsigned* value) {
  unsigned n = 0;
  bool digits = !text.empty() && text.size() <= 5;
  for (char c : text.substr(0, 5)) {
    const unsigned digit = static_cast<unsigned char>(c) - unsigned{'0'};
    digits &= digit <= 9;
    n = n * 10 + digit;
  }
  *value = n;
  return digits;
}

// The record a row describes.  Each problem is added as "line N, field: why";
// false when there was any.
bool row_to_record(const InputRow& row, UserRecord* user, std::vector<std::string>* problems);
// The same for a row of texts (by column, empty where the input has no such
// column) whose every value is plain: ASCII texts, numbers, levels and flags
// as an export writes them.  Nearly every row of a board is such a row, and
// is read here without the words of any problem in the way.  False when the
// row is not, or not valid; row_to_record then tells what is wrong.
using PlainCells = std::array<std::string_view, COLUMN_COUNT>;
// The record of such a row, with the two cells that only the import reads.
struct PlainRecord {
  UserRecord user;
  std::string_view record_cell, iso_cell;
};
bool plain_row_to_record(const PlainCells& cells, PlainRecord* row);
