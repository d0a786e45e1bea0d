// SPDX-License-Identifier: MIT
// The import of a JSON export.  The suite's own reader reads it, and a row
// whose object is just as an export writes it goes straight into its
// record, as a plain CSV row does; any other row is read the full way,
// which words its problems.  Input that the own reader does not take is
// read again from its start by nlohmann-json's parser, which says what is
// wrong with it.
#include "report/import_rows.h"
#include "report/json_rows.h"

namespace {

bool read_rows(std::string_view text, JsonLayout layout, JsonReader reader,
               std::optional<ReadAhead> read_ahead, ImportRows* rows,
               std::vector<std::string>* problems, std::vector<std::string>* row_problems) {
  const std::string_view old_records = rows->old_records;
  WrittenTake take_plain;
  take_plain.prepare = [old_records](const PlainRecord& row, PreparedRow* prepared) {
    return prepare_plain_row(row, old_records, prepared);
  };
  take_plain.take = [rows](const PreparedRow& row, long line) { take_row(row, line, rows); };
  return parse_json_rows(
      text, layout, reader, [&](const InputRow& row) { add_row(row, rows, row_problems); },
      problems, take_plain, read_ahead);
}

}  // namespace

bool import_json(std::string_view text, JsonLayout layout, ImportRows* rows,
                 std::vector<std::string>* problems, JsonReader reader,
                 std::optional<ReadAhead> read_ahead) {
  // What is wrong with single rows counts only once the whole input has
  // proved to be rows; otherwise the input's own fault is the answer.
  std::vector<std::string> row_problems;
  const std::size_t had = problems->size();
  if (!read_rows(text, layout, reader, read_ahead, rows, problems, &row_problems)) {
    // Whether it stopped or gave up, nlohmann-json says what is wrong, in
    // its own words and at the lines it counts.
    rows->records.clear();
    rows->facts.clear();
    row_problems.clear();
    problems->resize(had);
    if (!read_rows(text, layout, JsonReader::Nlohmann, read_ahead, rows, problems, &row_problems))
      return false;
  }
  problems->insert(problems->end(), row_problems.begin(), row_problems.end());
  return problems->empty();
}
