// SPDX-License-Identifier: MIT
// The export and the import without their files: user-file bytes to text
// and text back to records, for the program and for the fuzz targets.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/user_record.h"
#include "report/report.h"

// Every whole record of a user file's bytes as CSV, JSON or JSON lines.
std::string export_text(std::string_view user_file, ExportFormat format);

// The rows of an import, in their order: each one's record, and what
// only USER.BBS can settle.
struct RowFacts {
  std::int32_t given = -1;  // the record number given: the user the row is; -1 for a new user
  std::int32_t line = 0;
  bool odd_date = false;   // the last call is neither empty nor a date as the board writes it
  bool iso_given = false;  // with an odd date: an ISO date given beside it, which cannot match
  std::int32_t stored =
      -1;  // the row's record in ImportRows::records; -1: old record `given`, unchanged
  bool operator==(const RowFacts&) const = default;
};
// A row made ready to take, from the row alone: its record and facts (all
// but the line and where its record is kept), and whether USER.BBS holds
// that record already as the user the row names.
struct PreparedRow {
  RowFacts facts;
  bool unchanged = false;
  RecordBytes record{};
};
// A row that gives its user's record unchanged, as nearly every row of a
// board does, is kept as a reference to that record of USER.BBS: the
// import then needs no second copy of the board in memory.
struct ImportRows {
  std::string_view old_records;  // USER.BBS, set before parsing (empty: every record is kept)
  std::vector<RecordBytes> records;
  std::vector<RowFacts> facts;
  const unsigned char* record_of(std::size_t row) const {
    const RowFacts& f = facts[row];
    if (f.stored >= 0) return records[static_cast<std::size_t>(f.stored)].data();
    return record_at(old_records, static_cast<std::size_t>(f.given));
  }
};

// The rows an export describes, each checked on its own, against
// rows->old_records.  False when there was any problem, each in *problems
// as "line N, field: why" or "line N: why".
bool parse_import(std::string_view text, ExportFormat format, ImportRows* rows,
                  std::vector<std::string>* problems);
// The same, for the records alone, in the rows' order.
bool parse_import(std::string_view text, ExportFormat format, std::vector<RecordBytes>* records,
                  std::vector<std::string>* problems);
