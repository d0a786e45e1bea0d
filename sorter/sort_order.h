// SPDX-License-Identifier: MIT
// Ordering the sorted range: the records' positions permuted by their
// encoded keys, which order as compare_keys does, with ties kept in file
// order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>

#include "common/file_io.h"
#include "common/sort_key.h"

// Allocation that reports failure instead of ending the program, so that a
// shortage is told in the program's own words.
template <typename T>
std::unique_ptr<T[]> obtain_array(std::size_t n) {
  return std::unique_ptr<T[]>(new (std::nothrow) T[n]);
}

// Records read in an order of their own, from anywhere in the file, have
// their memory asked for this many records ahead: waiting for each one's
// in turn would cost more than the work on it.
inline constexpr std::size_t PREFETCH_AHEAD = 8;
inline void prefetch_record(const unsigned char* record) {
  for (std::size_t at = 0; at < RECORD_SIZE; at += 64) __builtin_prefetch(record + at);
  __builtin_prefetch(record + RECORD_SIZE - 1);
}

// The room that sort_range needs, obtained beforehand: this many 64-bit
// words per record, two entries of the sort and the next bytes of its keys.
inline constexpr std::size_t SORT_WORDS_PER_RECORD = 3;

// How the sort reads the records: the keys of a large file are encoded by
// several threads, each over its own part of the file.  Each first maps
// the pages of its part, when the records lie in a mapping, so that the
// mapping too is shared out.
struct SortWork {
  unsigned threads = 1;
  const file_io::MappedFile* mapping = nullptr;
};
inline constexpr unsigned MAX_SORT_THREADS = 8;
// The threads for a range of `count` records: no more than half the
// processors the process may run on, and one for every 8000 records or
// so, since starting a thread costs about as much as encoding a few
// thousand.
unsigned sort_threads_for(std::size_t count);

// Sorts positions first to total - 1 of order, which still hold their own
// record numbers, by the keys of the records: total whole records side by
// side at records.  Records that tie on every key keep their order, so a
// range already in order comes out unchanged.  room has
// SORT_WORDS_PER_RECORD * total words.
//
// No table of keys is kept: each record's leading key bytes travel with
// its number through the sort, and only records that tie on all of those
// are read again, whole, to be put in order.  A table of whole keys would
// be megabytes of fresh memory, which costs more to obtain than reading
// those few records again.
void sort_range(const unsigned char* records, std::size_t total, std::size_t first,
                const KeyEncoding& encoding, std::uint64_t* room, std::uint16_t* order,
                const SortWork& work = {});
