// SPDX-License-Identifier: MIT
#include "common/fault_hooks.h"

namespace file_io {

// Constant-initialised, so it is null before any static initializer of a
// fault plan runs.
const FaultHooks* installed_fault_hooks = nullptr;

void install_fault_hooks(const FaultHooks* hooks) { installed_fault_hooks = hooks; }

}  // namespace file_io
