// SPDX-License-Identifier: MIT
// What the import of CSV and of JSON share: the record a row becomes, the
// user its record number names, and what of its dates can only be judged
// against USER.BBS.  Only report/import*.cpp include this.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "report/columns.h"
#include "report/json_rows.h"
#include "report/transfer.h"

inline const std::size_t RECORD_COLUMN = *column_index("record");
inline const std::size_t LAST_CALL_ISO_COLUMN = *column_index("last_call_iso");

// The user a record number names, as a row gives it: -1 for an empty one
// (a new user), NOT_A_RECORD_NUMBER for text that is none.
inline constexpr std::int32_t NOT_A_RECORD_NUMBER = -2;
std::int32_t given_record(std::string_view text);

// The record of a row and the facts of the row that need no USER.BBS
// but the user's old record: the record number and whether its date is
// one, and that an ISO date, where the row gives one, agrees with it.
// Adds the row's problems, at its line, where there are problems to add
// to; false when there was any, or (without problems to add to, on the
// fast path) when the row has to be read again the full way to word them.
// Reads nothing but its arguments, so that rows may be prepared side by
// side.
bool prepare_row(std::string_view record_cell, std::string_view iso_cell, const UserRecord& user,
                 std::string_view old_records, long line, PreparedRow* row,
                 std::vector<std::string>* problems);
// The prepared row appended to *rows, as the row at the line.
void take_row(const PreparedRow& row, long line, ImportRows* rows);
// Both, where the row has no problem or there are problems to add to.
bool add_row_facts(std::string_view record_cell, std::string_view iso_cell, const UserRecord& user,
                   long line, ImportRows* rows, std::vector<std::string>* problems);

// The row's record and facts appended, its problems added.
void add_row(const InputRow& row, ImportRows* rows, std::vector<std::string>* problems);
// The same for a row that plain_row_to_record read; false, with nothing
// appended, for a row with a problem to word.  prepare_plain_row is the
// first half, which may run on any thread.
bool add_plain_row(const PlainRecord& row, long line, ImportRows* rows);
bool prepare_plain_row(const PlainRecord& row, std::string_view old_records, PreparedRow* prepared);

// The rows of a CSV export appended to *rows; false with every problem
// in *problems.  A large one has its plain rows read and prepared ahead by
// threads (see rows_read_ahead.h), by default as read_ahead_for the text's
// size; the rows and problems are the same either way.
bool import_csv(std::string_view text, ImportRows* rows, std::vector<std::string>* problems,
                std::optional<ReadAhead> read_ahead = std::nullopt);

// The same for a JSON export, an array of objects or one object per line,
// read by the own reader (and by nlohmann-json's where that gives up or
// finds a fault), or by nlohmann-json's alone; the rows and problems are
// the same either way.
bool import_json(std::string_view text, JsonLayout layout, ImportRows* rows,
                 std::vector<std::string>* problems, JsonReader reader = JsonReader::Own,
                 std::optional<ReadAhead> read_ahead = std::nullopt);
