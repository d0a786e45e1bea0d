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
  bool odd_date = false;  // the last call is neither empty nor a date as the board writes it
  bool iso_given = false;  // with an odd date: an ISO date given beside it, which cannot match
};
struct ImportRows {
  std::vector<RecordBytes> records;
  std::vector<RowFacts> facts;
};

// The rows an export describes, each checked on its own.  False when there
// was any problem, each in *problems as "line N, field: why" or "line N:
// why".
bool parse_import(std::string_view text, ExportFormat format, ImportRows* rows, std::vector<std::string>* problems);
// The same, for the records alone, in the rows' order.
bool parse_import(std::string_view text, ExportFormat format, std::vector<RecordBytes>* records,
                  std::vector<std::string>* problems);
