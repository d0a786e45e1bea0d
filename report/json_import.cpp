// SPDX-License-Identifier: MIT
// The import of a JSON export.  The suite's own reader reads it, and a row
// whose values are of the types an export writes goes straight into its
// record, as a plain CSV row does; any other row is read the full way,
// which words its problems.  Input that the own reader does not take is
// read again from its start by nlohmann-json's parser, which says what is
// wrong with it.
#include "report/import_rows.h"
#include "report/json_rows.h"

namespace {

// The JSON type an export gives each kind of column.
bool written_type(CellKind kind, InputValue::Type type) {
  switch (kind) {
    case CellKind::Text:
    case CellKind::Hex:
      return type == InputValue::Type::Text;
    case CellKind::Number:
      return type == InputValue::Type::Number;
    case CellKind::Flag:
      return type == InputValue::Type::Boolean;
    case CellKind::Level:
      // A number, or the name that exports before numbers gave.
      return type == InputValue::Type::Number || type == InputValue::Type::Text;
    case CellKind::Shown:
      return true;
  }
  return false;
}

// The record of a row whose every value is of its column's type and plain;
// false for any other row.
bool plain_json_row(const InputRow& row, std::size_t place, RecordBytes* record) {
  std::array<std::string_view, COLUMN_COUNT> cells{};
  for (std::size_t c = 0; c < COLUMN_COUNT; ++c) {
    const std::optional<InputValue>& value = row.values[c];
    if (!value) {
      if (COLUMNS[c].kind != CellKind::Shown) return false;
      continue;
    }
    if (!written_type(COLUMNS[c].kind, value->type)) return false;
    cells[c] = value->text;
  }
  return at_place(cells[RECORD_COLUMN], place) && plain_row_to_record(cells, record);
}

bool read_rows(std::string_view text, JsonLayout layout, JsonReader reader, std::vector<RecordBytes>* records,
               std::vector<std::string>* problems, std::vector<std::string>* row_problems) {
  auto take_plain = [records](const std::array<std::string_view, COLUMN_COUNT>& cells) {
    records->emplace_back();
    if (at_place(cells[RECORD_COLUMN], records->size() - 1) && plain_row_to_record(cells, &records->back())) return true;
    records->pop_back();
    return false;
  };
  return parse_json_rows(
      text, layout, reader,
      [&](const InputRow& row) {
        records->emplace_back();
        if (plain_json_row(row, records->size() - 1, &records->back())) return;
        records->pop_back();
        add_record(row, records, row_problems);
      },
      problems, take_plain);
}

}  // namespace

bool import_json(std::string_view text, JsonLayout layout, std::vector<RecordBytes>* records,
                 std::vector<std::string>* problems) {
  // What is wrong with single rows counts only once the whole input has
  // proved to be rows; otherwise the input's own fault is the answer.
  std::vector<std::string> row_problems;
  const std::size_t had = problems->size();
  if (!read_rows(text, layout, JsonReader::Own, records, problems, &row_problems)) {
    // Whether it stopped or gave up, nlohmann-json says what is wrong, in
    // its own words and at the lines it counts.
    records->clear();
    row_problems.clear();
    problems->resize(had);
    if (!read_rows(text, layout, JsonReader::Nlohmann, records, problems, &row_problems)) return false;
  }
  problems->insert(problems->end(), row_problems.begin(), row_problems.end());
  return problems->empty();
}
