// SPDX-License-Identifier: MIT
// Loading USER.BBS into small sort keys and ordering them.  Only the
// SortKeys and the order live in memory, never the records themselves.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <ostream>
#include <string_view>

#include "common/board_watch.h"
#include "common/file_io.h"
#include "common/renumber.h"
#include "common/user_record.h"
#include "sorter/options.h"
#include "sorter/run_sorter.h"

// A count of records is kept in 16 bits, so this is the largest file the
// sorter takes.
inline constexpr std::uint64_t MAX_RECORDS = 65535;

// Trivially constructible, so that the table for a whole file is obtained
// without a pass that zeroes it first: make_sort_key fills every byte.
struct SortKey {
  std::uint16_t record_number;  // position in USER.BBS as loaded
  std::uint16_t times_called;
  std::int16_t upload_kb;
  std::int16_t download_kb;
  std::uint16_t deleted;  // the STATUS_MARK bit, 0 or 1
  std::int8_t privilege;  // low byte of privilege
  std::int16_t year;      // two-digit year as written (-9 to 99)
  std::uint8_t month;     // 1 to 12, 0 when no month is named
  std::uint8_t day;       // low 8 bits of the day
  // The name up to its first blank, and what follows that blank.  Both are
  // padded with NULs, so comparing all their bytes compares the texts.
  std::array<char, record_layout::NAME_WIDTH> name_text;
  std::array<char, record_layout::NAME_WIDTH> surname;
};

// Everything load_and_sort leaves for writing and renumbering.
struct SortData {
  file_io::File input_file;  // USER.BBS, open for reading
  FileState loaded_state;    // USER.BBS when it was opened, for the check before the swap
  // Its whole records, mapped: the load reads them front to back, the write
  // fetches each again at its new position without a read call per record.
  file_io::MappedFile input_records;
  std::uint16_t record_total = 0;
  std::unique_ptr<SortKey[]> key_table;  // entry i describes record i
  // sorted_order[p] is the record number that goes to position p; at load
  // time it is p.
  std::unique_ptr<std::uint16_t[]> sorted_order;
  // Positions 0 to kept_count - 1 form the new USER.BBS; the rest is the
  // purge tail.  Set by write_sorted_file.
  std::uint16_t kept_count = 0;
  bool rewritten = false;  // USER.BBS was replaced by the sorted file
  // With -b: planned, and its journal written, before the swap.
  MessageRenumbering renumbering;
};

SortKey make_sort_key(const UserRecord& record, std::uint16_t record_number);

// Negative when a goes before b, positive when after, 0 when the key list
// cannot tell them apart.  Records marked deleted go after all others
// whatever the keys say.
int compare_keys(const SortKey& a, const SortKey& b, std::string_view sort_keys);

// The leading pairs of the key list packed into one number, most
// significant first, so that sort_prefix(a) < sort_prefix(b) only when
// compare_keys(a, b) < 0; equal prefixes leave the decision to
// compare_keys.  Comparing two numbers held side by side is far cheaper
// than reaching into two SortKeys that lie anywhere in a 6 MB table.
std::uint64_t sort_prefix(const SortKey& key, std::string_view sort_keys);

// Where sort_prefix puts its bits for a key list: the top `bits` bits of
// the number, the rest zero; `complete` when every pair fitted whole, so
// that equal prefixes mean compare_keys finds the records equal.
struct PrefixLayout {
  int bits = 0;
  bool complete = false;
};
PrefixLayout prefix_layout(std::string_view sort_keys);

// Reads USER.BBS, sorts positions skip_count onwards and, unless nothing
// would change, writes the sorted file.  Returns the exit code;
// data.rewritten tells whether USER.BBS was replaced.
SorterExit load_and_sort(const SorterSettings& settings, SortData& data, std::ostream& out,
                  std::ostream& err);
