// SPDX-License-Identifier: MIT
#pragma once

// How many processors this process may run on (its affinity, which a
// container or taskset narrows), at least 1.
unsigned usable_processors();
