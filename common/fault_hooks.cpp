// SPDX-License-Identifier: MIT
// The fault plan and the operation counters of the file layer; built into
// test builds only (SUITE_FAULT_HOOKS).
#include "common/fault_hooks.h"

#include <signal.h>

#include <cstdlib>
#include <vector>

namespace file_io {

namespace {

constexpr int OP_KINDS = 10;

struct Counters {
  bool loaded_env = false;
  FaultPlan plan;
  long total = 0;
  long per_op[OP_KINDS] = {};
  std::vector<std::size_t> writes;
};

Counters& counters() {
  static Counters c;
  if (!c.loaded_env) {
    c.loaded_env = true;
    if (const char* at = std::getenv("USERBBS_FAIL_AT")) c.plan.fail_at = std::atol(at);
    if (const char* op = std::getenv("USERBBS_FAIL_OP")) {
      for (int k = 0; k < OP_KINDS; ++k) {
        if (op_name(static_cast<Op>(k)) == op) c.plan.only = static_cast<Op>(k);
      }
    }
  }
  return c;
}

}  // namespace

bool injected(Op op) {
  Counters& c = counters();
  ++c.total;
  long n = ++c.per_op[static_cast<int>(op)];
  if (c.plan.fail_at <= 0) return false;
  if (c.plan.only) return *c.plan.only == op && n == c.plan.fail_at;
  return c.total == c.plan.fail_at;
}

void count_write(std::size_t length) { counters().writes.push_back(length); }

void set_fault_plan(const FaultPlan& plan) { counters().plan = plan; }

void reset_counters() {
  Counters& c = counters();
  c.total = 0;
  for (long& n : c.per_op) n = 0;
  c.writes.clear();
}

void pause_at(std::string_view point) {
  const char* wanted = std::getenv("USERBBS_PAUSE_AT");
  if (wanted && point == wanted) ::raise(SIGSTOP);
}

long operation_count() { return counters().total; }
long operation_count(Op op) { return counters().per_op[static_cast<int>(op)]; }
const std::vector<std::size_t>& write_sizes() { return counters().writes; }

}  // namespace file_io
