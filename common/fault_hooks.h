// SPDX-License-Identifier: MIT
// Where the file layer asks the tests' fault plan whether an operation
// fails, and counts its writes.  Without SUITE_FAULT_HOOKS, as in every
// installed program, nothing fails and nothing is counted, and nothing
// reads the plan from the environment.
#pragma once

#include <cstddef>

#include "common/file_io.h"

namespace file_io {

#ifdef SUITE_FAULT_HOOKS
// Counts one operation; true when the plan says it must fail.
bool injected(Op op);
void count_write(std::size_t length);
#else
constexpr bool injected(Op) { return false; }
constexpr void count_write(std::size_t) {}
#endif

}  // namespace file_io
