// SPDX-License-Identifier: MIT
// The fault plan and the operation counters, installed into the file layer
// by a static initializer: whatever links this file obeys the plan.
#include "tests/support/fault_plan.h"

#include <signal.h>

#include <cstdlib>
#include <vector>

#include "common/fault_hooks.h"

namespace file_io {

namespace {

// An Op indexes per_op unchecked, so this must stay above the largest Op value.
constexpr int OP_KINDS = 10;

struct Counters {
  FaultPlan plan;
  long total = 0;
  long per_op[OP_KINDS] = {};
  std::vector<std::size_t> writes;
};

Counters load_plan_from_environment() {
  Counters c;
  // Text that is not a number gives 0, which means no fault.
  if (const char* at = std::getenv("USERBBS_FAIL_AT")) c.plan.fail_at = std::atol(at);
  if (const char* op = std::getenv("USERBBS_FAIL_OP")) {
    for (int k = 0; k < OP_KINDS; ++k) {
      if (op_name(static_cast<Op>(k)) == op) c.plan.only = static_cast<Op>(k);
    }
  }
  return c;
}

Counters& counters() {
  static Counters c = load_plan_from_environment();
  return c;
}

// Counts first, then compares for equality, so one operation fails and later ones go through. With
// fail_at 3 and only set to Write, the third write fails, even as the seventh operation overall.
bool plan_injects(Op op) {
  Counters& c = counters();
  ++c.total;
  long n = ++c.per_op[static_cast<int>(op)];
  if (c.plan.fail_at <= 0) return false;
  if (c.plan.only) return *c.plan.only == op && n == c.plan.fail_at;
  return c.total == c.plan.fail_at;
}

void plan_counts_write(std::size_t length) { counters().writes.push_back(length); }

void plan_pauses_at(std::string_view point) {
  const char* wanted = std::getenv("USERBBS_PAUSE_AT");
  // SIGSTOP cannot be caught: the process halts here, its files as they stand, until it gets
  // SIGCONT.
  if (wanted && point == wanted) ::raise(SIGSTOP);
}

constexpr FaultHooks PLAN_HOOKS = {plan_injects, plan_counts_write, plan_pauses_at};

struct InstallAtStart {
  InstallAtStart() { install_fault_hooks(&PLAN_HOOKS); }
} install_at_start;

}  // namespace

// Leaves the counts alone: after five operations, fail_at 3 without a kind matches nothing until
// reset_counters runs.
void set_fault_plan(const FaultPlan& plan) { counters().plan = plan; }

void reset_counters() {
  Counters& c = counters();
  c.total = 0;
  for (long& n : c.per_op) n = 0;
  c.writes.clear();
}

long operation_count() { return counters().total; }
long operation_count(Op op) { return counters().per_op[static_cast<int>(op)]; }
// The reference is to the live list, which later writes extend and a reset empties; copy it to
// keep it.
const std::vector<std::size_t>& write_sizes() { return counters().writes; }

}  // namespace file_io
