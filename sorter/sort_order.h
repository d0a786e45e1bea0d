// SPDX-License-Identifier: MIT
// Ordering the sorted range: the records' positions permuted by their
// encoded keys, which order as compare_keys does, with ties kept in file
// order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>

#include "common/sort_key.h"

// Allocation that reports failure instead of ending the program, so that a
// shortage is told in the program's own words.
template <typename T>
std::unique_ptr<T[]> obtain_array(std::size_t n) {
  return std::unique_ptr<T[]>(new (std::nothrow) T[n]);
}

// One record in the sort: the first 14 bytes of its encoded keys, most
// significant first, and its record number in the low 16 bits.  Comparing
// numbers held side by side is far cheaper than reaching into two records
// anywhere in a file of megabytes, and 14 bytes tell nearly every pair of
// users apart.  sort_range needs two per record, obtained beforehand.
struct SortEntry {
  std::uint64_t high;  // bytes 0 to 7
  std::uint64_t low;   // bytes 8 to 13, then the record number
};

// Sorts positions first to total - 1 of order, which still hold their own
// record numbers, by the keys of the records: total whole records side by
// side at records.  Records that tie on every key keep their order, so a
// range already in order comes out unchanged.  room has 2 * total entries.
//
// No table of keys is kept: each record's leading key bytes travel with
// its number through the sort, and only records that tie on all of those
// are read again, whole, to be put in order.  A table of whole keys would
// be megabytes of fresh memory, which costs more to obtain than reading
// those few records again.
void sort_range(const unsigned char* records, std::size_t total, std::size_t first,
                const KeyEncoding& encoding, SortEntry* room, std::uint16_t* order);
