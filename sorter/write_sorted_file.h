// SPDX-License-Identifier: MIT
// Writing the records in their sorted order to USER.$$$ (and the purged
// ones to the purge file), then swapping USER.$$$ in.
#pragma once

#include <cstddef>
#include <ostream>
#include <string>
#include <vector>

#include "sorter/load_and_sort.h"
#include "sorter/options.h"
#include "sorter/run_sorter.h"

// Records per write buffer: 182 × 180 = 32,760 bytes, the largest whole
// number of records below 32 KiB.  Output leaves in whole buffers of this
// size.
inline constexpr std::size_t WRITE_BUFFER_LIMIT = 182;

// Write buffers handed to the kernel in one call (about 256 KB).  Taken a
// buffer at a time, the kernel gives each its own small piece of page
// cache, and the write of a large user file costs twice what it does in
// larger calls.
inline constexpr std::size_t WRITE_BATCH = 8;

// Every this many batches (about 1.3 MB) the disk is asked to start on what
// has been written, so that the sync before the swap finds little left to
// do.
inline constexpr std::size_t WRITEBACK_BATCHES = 5;

// The files a run changes: USER.BBS, and the purge file with -!.
std::vector<std::string> files_of_sort(const SorterSettings& settings);

// Returns Done when USER.BBS was replaced, CannotOpen when USER.$$$ or the
// purge file cannot be opened, WriteFailed on a read or write failure or a
// swap that did not complete, CannotStart when the board held or changed
// USER.BBS meanwhile and nothing was swapped.  data.rewritten is set whenever the sorted
// file took the place of USER.BBS.
SorterExit write_sorted_file(const SorterSettings& settings, SortData& data, std::ostream& out);
