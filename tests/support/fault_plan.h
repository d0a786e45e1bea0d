// SPDX-License-Identifier: MIT
// The tests' fault plan for the file layer: the N-th operation counted from
// the last reset (1-based), or the N-th operation of one kind, fails as if
// the disk had answered EIO.  A test sets the plan in process; the test
// copies of the programs (build/test-bin) take it from USERBBS_FAIL_AT=N
// and optionally USERBBS_FAIL_OP=<kind> in their environment.  Linked into
// tests and those copies only, never into a program that is installed.
#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "common/file_io.h"

namespace file_io {

struct FaultPlan {
  long fail_at = 0;  // 0: nothing fails
  std::optional<Op> only;
};
void set_fault_plan(const FaultPlan& plan);
void reset_counters();
// How many operations (of one kind) have run since the last reset.
long operation_count();
long operation_count(Op op);
// Sizes of the buffers written since the last reset, in order, a write
// call of several buffers counting each of them; for tests that check how
// output is batched.  operation_count(Op::Write) counts the calls.
const std::vector<std::size_t>& write_sizes();

}  // namespace file_io
