// SPDX-License-Identifier: MIT
// Export rows as JSON (an array of objects, or one object per line) and
// the way back.  Every key has one type: the columns of the export, with
// a privilege or help level as its number and, beside it,
// privilege_name or help_level_name as its name (null for a level without
// one), which the import checks against the number.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "report/columns.h"
#include "report/rows_read_ahead.h"
#include "report/transfer.h"

// One user's object, written at out, which has room for
// MAX_JSON_OBJECT_BYTES; returns its end.
inline constexpr std::size_t MAX_JSON_OBJECT_BYTES = 8192;
char* write_json_object(char* out, const UserRecord& user, std::uint64_t number);

enum class JsonLayout { Array, Lines };

// Who reads the JSON: nlohmann-json's parser, which says in its own words
// what is not valid; or the suite's own reader, several times faster, which
// reads any valid JSON of rows alike but gives up on some of it, and on
// all that is not valid, without saying why.
enum class JsonReader { Nlohmann, Own };

// Rows of the input, each handed to take as soon as its object ends; its
// values last until take returns.  False with "line N: why" (or "line N,
// field: why") in *problems for input that is not such rows; problems of
// single values are left to row_to_record, except a level name that does
// not name its level.  The own reader's false without a word, which may
// come after some rows were taken, says that it gave up: the input is then
// for nlohmann-json's parser to read again from its start.
//
// The own reader hands a row whose object is just as an export writes it,
// with plain values (see plain_row_to_record), to take_written, where
// given, as its record: prepare makes it ready to take from the row alone
// (false: it is not taken), and take then takes it with the line it starts
// on.  A row not taken, and any other row, goes to take.  prepare may be
// called from several threads at once.
struct WrittenTake {
  std::function<bool(const PlainRecord&, PreparedRow*)> prepare;
  std::function<void(const PreparedRow&, long line)> take;
  explicit operator bool() const { return prepare && take; }
};
//
// With take_written, the own reader may have the rows of the input that
// go straight into their records read and prepared ahead of it by threads
// (see rows_read_ahead.h), by default as read_ahead_for the input's size;
// the rows and problems are the same either way.
bool parse_json_rows(std::string_view input, JsonLayout layout, JsonReader reader,
                     const std::function<void(const InputRow&)>& take,
                     std::vector<std::string>* problems, const WrittenTake& take_written = {},
                     std::optional<ReadAhead> read_ahead = std::nullopt);
