// SPDX-License-Identifier: MIT
// The one form in which every program gives the system's reason for a
// failure: a line of its own after the words that report it, whether
// those are a fixed text of the program or its own.
//
//   Cannot open file USER.$$$!
//   Error: cannot open USER.$$$: Permission denied.
//
// The reason names files, and some names come from other accounts (the
// message files, a purge file given on the command line), so it reaches
// the terminal made safe (common/text.h).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// "Error: <why>.\n"; empty when no reason is known.
std::string reason_line(std::string_view why);

// The reason for memory that could not be had, in the words the file
// layer gives its failures: "cannot obtain 1966050 bytes for the sort:
// Cannot allocate memory".
std::string no_memory_reason(std::string_view what, std::size_t bytes);
