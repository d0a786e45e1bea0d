// SPDX-License-Identifier: MIT
// Where the file layer asks the tests' fault plan whether an operation
// fails, and counts its writes.  Without SUITE_FAULT_HOOKS, as in every
// installed program, nothing fails and nothing is counted, and nothing
// reads the plan from the environment.
#pragma once

#include <cstddef>
#include <string_view>

#include "common/file_io.h"

namespace file_io {

#ifdef SUITE_FAULT_HOOKS
// Counts one operation; true when the plan says it must fail.
bool injected(Op op);
void count_write(std::size_t length);
// A named point where a test may hold a run still: when USERBBS_PAUSE_AT
// names the point, the program stops itself there (SIGSTOP) and goes on
// when the test, having changed the folder meanwhile, sends SIGCONT.
void pause_at(std::string_view point);
#else
constexpr bool injected(Op) { return false; }
constexpr void count_write(std::size_t) {}
constexpr void pause_at(std::string_view) {}
#endif

}  // namespace file_io
