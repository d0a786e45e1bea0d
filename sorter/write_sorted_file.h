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

// The records are fetched in their new order a segment of output at a
// time: for each segment the input is read front to back in large chunks
// and every record whose new position falls in the segment is dropped into
// place.  One read call per record would cost more than the whole rest of
// the run.  A segment is this many write buffers (about 3.3 MB).
inline constexpr std::size_t SEGMENT_BUFFERS = 100;
// Records per read call while scanning the input (about 184 KB).
inline constexpr std::size_t SCAN_CHUNK_RECORDS = 1024;

// Returns Done when USER.BBS was replaced, CannotOpen when USER.$$$ or the
// purge file cannot be opened, WriteFailed on a read or write failure or a
// swap that did not complete.  data.rewritten is set whenever the sorted
// file took the place of USER.BBS.
SorterExit write_sorted_file(const SorterSettings& settings, SortData& data, std::ostream& out);
