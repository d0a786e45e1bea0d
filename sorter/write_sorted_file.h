// Writing the records in their sorted order to USER.$$$ (and the purged
// ones to the purge file), then swapping USER.$$$ in.
#pragma once

#include <cstddef>
#include <ostream>

#include "sorter/load_and_sort.h"
#include "sorter/options.h"
#include "sorter/run_sorter.h"

// Records per write call: 182 × 180 = 32,760 bytes, the largest whole
// number of records below 32 KiB.  Output leaves in whole buffers of this
// size, one write call each.
inline constexpr std::size_t WRITE_BUFFER_LIMIT = 182;

// Every this many write buffers (about 1.3 MB) the disk is asked to start
// on what has been written, so that the sync before the swap finds little
// left to do.
inline constexpr std::size_t WRITEBACK_BUFFERS = 40;

// Returns Done when USER.BBS was replaced, CannotOpen when USER.$$$ or the
// purge file cannot be opened, WriteFailed on a read or write failure or a
// swap that did not complete.  data.rewritten is set whenever the sorted
// file took the place of USER.BBS.
SorterExit write_sorted_file(const SorterSettings& settings, SortData& data, std::ostream& out);
