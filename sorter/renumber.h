// SPDX-License-Identifier: MIT
// The sorter's use of the renumbering of the message files
// (common/renumber.h): planned before its swap, carried out and reported
// after it.
#pragma once

#include <ostream>

#include "common/renumber.h"
#include "sorter/load_and_sort.h"
#include "sorter/options.h"

// The new order of the sort: positions 0 to kept_count - 1 hold the users
// of the new USER.BBS, the rest left it (purged), and their files go.
NewOrder sorted_order_of(const SortData& data);

// Before the swap: plans the renumbering and writes its journal.  Done, or
// the exit code after the message, when the rewrite must be given up.
SorterExit prepare_renumbering(SortData& data, std::ostream& out);

// After the swap: "Renaming #.BBS files... ", then "No files to rename.\n",
// or "found %d files... " and "done.\n" or which files stayed behind.
// True when every message file followed its user (or there were none).
bool renumber_message_files(SortData& data, std::ostream& out);
