// SPDX-License-Identifier: MIT
// What the import of CSV and of JSON share: the record a row becomes, and
// the check of its record number.  Only the import's files include this.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "report/columns.h"

inline constexpr std::size_t MAX_RECORDS = 65535;
inline const std::size_t RECORD_COLUMN = *column_index("record");

// A record number, where the row gives one, must be the row's place: the
// message files #.BBS follow the record numbers, and rows that moved would
// part users from their files.
bool at_place(std::string_view given, std::size_t place);

// The row's record appended, its problems (and a wrong record number)
// added.
void add_record(const InputRow& row, std::vector<RecordBytes>* records, std::vector<std::string>* problems);

// The rows of a CSV export appended to *records; false with every problem
// in *problems.
bool import_csv(std::string_view text, std::vector<RecordBytes>* records, std::vector<std::string>* problems);

// The same for a JSON export, an array of objects or one object per line.
enum class JsonLayout;
bool import_json(std::string_view text, JsonLayout layout, std::vector<RecordBytes>* records,
                 std::vector<std::string>* problems);
