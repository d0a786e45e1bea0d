// SPDX-License-Identifier: MIT
// The fast reading of a plain CSV row held to the full one, for the tests
// and the fuzz target: it may decline a row, never read it differently.
#pragma once

#include <string_view>
#include <vector>

#include "report/columns.h"
#include "report/csv.h"

// Whether the row at pos of input, as the full reader read it (ending at
// full_end), is read alike by the fast ways: the splitter declines it or
// gives the same fields and end; and where the fields are the export's
// columns in their order, plain_row_to_record declines them or gives the
// record that row_to_record gives, without a problem.
inline bool fast_row_agrees(std::string_view input, std::size_t pos, const CsvRowView& full,
                            std::size_t full_end) {
  std::vector<std::string_view> fields(full.fields.size());
  const std::size_t end = split_plain_row(input, pos, fields.data(), fields.size());
  if (end == std::string_view::npos) return true;
  if (end != full_end || fields != full.fields) return false;
  if (fields.size() != COLUMN_COUNT) return true;
  PlainCells cells;
  InputRow row;
  for (std::size_t c = 0; c < COLUMN_COUNT; ++c) {
    cells[c] = fields[c];
    row.values[c] = InputValue{InputValue::Type::Text, fields[c]};
  }
  PlainRecord plain;
  if (!plain_row_to_record(cells, &plain)) return true;
  UserRecord user;
  std::vector<std::string> problems;
  return row_to_record(row, &user, &problems) && user == plain.user &&
         plain.record_cell == fields[0] && plain.iso_cell == fields[*column_index("last_call_iso")];
}
