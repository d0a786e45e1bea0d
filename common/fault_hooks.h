// SPDX-License-Identifier: MIT
// Where the file layer lets a test's fault plan watch it: before each
// operation it asks whether the operation fails, and it reports the size of
// each buffer it writes.  Nothing is installed in the programs a user runs,
// so there the question costs one branch that always goes the same way and
// nothing fails; only the test copies of the programs link the fault plan
// (tests/support/fault_plan), which installs itself when it starts.
#pragma once

#include <cstddef>
#include <string_view>

#include "common/file_io.h"

namespace file_io {

struct FaultHooks {
  // Counts one operation; true when the plan says it must fail.
  bool (*injected)(Op op);
  void (*count_write)(std::size_t length);
  // A named point where a test may hold a run still (USERBBS_PAUSE_AT).
  void (*pause_at)(std::string_view point);
};

// Null unless a fault plan is linked in.
extern const FaultHooks* installed_fault_hooks;
void install_fault_hooks(const FaultHooks* hooks);

inline bool injected(Op op) {
  const FaultHooks* hooks = installed_fault_hooks;
  return hooks != nullptr && hooks->injected(op);
}

inline void count_write(std::size_t length) {
  const FaultHooks* hooks = installed_fault_hooks;
  if (hooks != nullptr) hooks->count_write(length);
}

// Where a test may stop a run to change the folder under it: with a fault
// plan linked in and USERBBS_PAUSE_AT naming the point, the program stops
// itself there (SIGSTOP) and goes on when the test sends SIGCONT.
inline void pause_at(std::string_view point) {
  const FaultHooks* hooks = installed_fault_hooks;
  if (hooks != nullptr) hooks->pause_at(point);
}

}  // namespace file_io
