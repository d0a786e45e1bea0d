// SPDX-License-Identifier: MIT
// The rows that a JSON reader of userbbs hands on, written out, so that
// the suite's own reader can be held to nlohmann-json's: wherever the own
// reader reads an input, both must give the same rows and problems.  And
// what the import takes, so that one reading can be held to another.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "report/import_rows.h"
#include "report/json_rows.h"

struct JsonReading {
  bool read = false;
  std::vector<std::string> rows, problems;
  bool operator==(const JsonReading&) const = default;
};

inline JsonReading read_json(std::string_view text, JsonLayout layout, JsonReader reader) {
  static const char* const TYPES[] = {"text", "number", "boolean", "other"};
  JsonReading reading;
  reading.read = parse_json_rows(
      text, layout, reader,
      [&](const InputRow& row) {
        std::string shown = "line " + std::to_string(row.line);
        for (std::size_t c = 0; c < COLUMN_COUNT; ++c) {
          if (!row.values[c]) continue;
          shown += " " + std::string(COLUMNS[c].name) + "=" +
                   TYPES[static_cast<int>(row.values[c]->type)] + ":" +
                   std::string(row.values[c]->text);
        }
        reading.rows.push_back(shown);
      },
      &reading.problems);
  return reading;
}

// What the import takes from a text: every row's record and facts, and the
// problems.  The own reader reads the rows of a JSON export straight into
// their records; whatever it reads, the import must take just as it takes
// nlohmann-json's reading of the same text.  Rows read ahead by threads,
// of CSV or of JSON, must be taken as the rows read one by one.
struct ImportTaken {
  bool ok = false;
  std::vector<RecordBytes> records;
  std::vector<RowFacts> facts;
  std::vector<std::string> problems;
  bool operator==(const ImportTaken&) const = default;
};

inline ImportTaken taken_from(bool ok, ImportRows& rows, std::vector<std::string>& problems) {
  return {ok, std::move(rows.records), std::move(rows.facts), std::move(problems)};
}

inline ImportTaken import_json_by(std::string_view text, JsonLayout layout, JsonReader reader,
                                  std::string_view old_records = {},
                                  std::optional<ReadAhead> read_ahead = std::nullopt) {
  ImportRows rows;
  rows.old_records = old_records;
  std::vector<std::string> problems;
  const bool ok = import_json(text, layout, &rows, &problems, reader, read_ahead);
  return taken_from(ok, rows, problems);
}

inline ImportTaken import_csv_by(std::string_view text, std::string_view old_records,
                                 std::optional<ReadAhead> read_ahead) {
  ImportRows rows;
  rows.old_records = old_records;
  std::vector<std::string> problems;
  const bool ok = import_csv(text, &rows, &problems, read_ahead);
  return taken_from(ok, rows, problems);
}
