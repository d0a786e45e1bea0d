// SPDX-License-Identifier: MIT
// Loading USER.BBS and ordering its records by the sort keys.  The file is
// mapped, not read into memory: only the order and a number per record
// for the sort are the program's own.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <ostream>
#include <string_view>

#include "common/board_watch.h"
#include "common/file_io.h"
#include "common/renumber.h"
#include "common/sort_key.h"
#include "common/user_record.h"
#include "sorter/options.h"
#include "sorter/sort_order.h"
#include "sorter/run_sorter.h"

// Everything load_and_sort leaves for writing and renumbering.
struct SortData {
  file_io::File input_file;  // USER.BBS, open for reading
  FileState loaded_state;    // USER.BBS when it was opened, for the check before the swap
  // Its whole records, mapped: the load reads them front to back, the write
  // fetches each again at its new position without a read call per record.
  file_io::MappedFile input_records;
  std::uint16_t record_total = 0;
  // sorted_order[p] is the record number that goes to position p; at load
  // time it is p.
  std::unique_ptr<std::uint16_t[]> sorted_order;
  // Positions 0 to kept_count - 1 form the new USER.BBS; the rest is the
  // purge tail.  Set by write_sorted_file.
  std::uint16_t kept_count = 0;
  bool rewritten = false;  // USER.BBS was replaced by the sorted file
  // With -b: planned, and its journal written, before the swap.
  MessageRenumbering renumbering;

  // Record n as loaded.
  UserRecord record(std::uint16_t n) const {
    return decode_record(input_records.data() + std::size_t{n} * RECORD_SIZE);
  }
};

// Reads USER.BBS, sorts positions skip_count onwards and, unless nothing
// would change, writes the sorted file.  Returns the exit code;
// data.rewritten tells whether USER.BBS was replaced.
SorterExit load_and_sort(const SorterSettings& settings, SortData& data, std::ostream& out,
                         std::ostream& err);
