// SPDX-License-Identifier: MIT
// Export rows as JSON (an array of objects, or one object per line) and
// the way back, through nlohmann-json's event parser so that nothing but
// flat objects of plain values is ever built.
#pragma once

#include <array>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "report/columns.h"

void append_json_object(std::string& out, const std::array<std::string, COLUMN_COUNT>& cells);

enum class JsonLayout { Array, Lines };

// Rows of the input, each handed to take as soon as its object ends; its
// values last until take returns.  False with "line N: why" (or "line N,
// field: why") in *problems for input that is not such rows; problems of
// single values are left to row_to_record.
bool parse_json_rows(std::string_view input, JsonLayout layout, const std::function<void(const InputRow&)>& take,
                     std::vector<std::string>* problems);
