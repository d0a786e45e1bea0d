// SPDX-License-Identifier: MIT
#include "sorter/sort_order.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <exception>
#include <thread>

#include "common/processors.h"

namespace {

// One record in the sort: the first six bytes of its encoded keys in the
// top bits, most significant first, and its record number in the low 16.
// The next eight bytes of its keys wait in a table by record number, for
// the records whose first six are alike.  Comparing numbers held side by
// side is far cheaper than reaching into two records anywhere in a file of
// megabytes, and 14 bytes tell nearly every pair of users apart.
using Entry = std::uint64_t;
constexpr std::size_t HIGH_BYTES = 6, ENTRY_BYTES = 14;
static_assert(ENTRY_BYTES <= SHORT_ENCODED_KEYS);

std::uint16_t record_of(Entry e) { return static_cast<std::uint16_t>(e & 0xFFFF); }
std::uint64_t high_keys(Entry e) { return e >> 16; }

// Eight bytes as one number, the first the most significant.
std::uint64_t big_endian(const unsigned char* bytes) {
  std::uint64_t value;
  std::memcpy(&value, bytes, sizeof value);
  if constexpr (std::endian::native == std::endian::little) value = __builtin_bswap64(value);
  return value;
}

const unsigned char* record_bytes(const unsigned char* records, std::uint16_t record) {
  return records + std::size_t{record} * RECORD_SIZE;
}

Entry entry_of(const unsigned char* records, std::uint16_t record, const KeyEncoding& encoding,
               std::uint64_t* next_keys) {
  // An encoding shorter than the entry is followed by zeros.
  unsigned char keys[MAX_ENCODED_KEYS];
  encode_keys(record_bytes(records, record), encoding, keys, ENTRY_BYTES);
  next_keys[record] = big_endian(keys + HIGH_BYTES);
  return (big_endian(keys) & ~std::uint64_t{0xFFFF}) | record;
}

// The entries of positions first + from to first + to - 1, whose records
// are those of the same numbers: their pages are mapped first, and part 0
// maps the records before the sorted range as well, which the rewrite
// copies too.
void make_entries_of_part(const unsigned char* records, std::size_t first, std::size_t from,
                          std::size_t to, const KeyEncoding& encoding, const std::uint16_t* order,
                          const SortWork& work, Entry* entries, std::uint64_t* next_keys) {
  if (work.mapping) {
    const std::size_t mapped_from = from == 0 ? 0 : first + from;
    work.mapping->populate(mapped_from * RECORD_SIZE, (first + to - mapped_from) * RECORD_SIZE);
  }
  for (std::size_t i = from; i < to; ++i)
    entries[i] = entry_of(records, order[first + i], encoding, next_keys);
}

// Every entry, the parts on threads of their own but the first, which the
// caller makes.  Each part writes only its own entries and the next keys
// of its own records.  A part whose thread cannot be had is made here.
void make_entries(const unsigned char* records, std::size_t total, std::size_t first,
                  const KeyEncoding& encoding, const std::uint16_t* order, const SortWork& work,
                  Entry* entries, std::uint64_t* next_keys) {
  const std::size_t count = total - first;
  const std::size_t parts = std::clamp<std::size_t>(work.threads, 1, MAX_SORT_THREADS);
  auto part = [&](std::size_t k) noexcept {
    make_entries_of_part(records, first, k * count / parts, (k + 1) * count / parts, encoding,
                         order, work, entries, next_keys);
  };
  std::array<std::thread, MAX_SORT_THREADS> helpers;
  std::array<bool, MAX_SORT_THREADS> here{};
  here[0] = true;
  for (std::size_t k = 1; k < parts; ++k) {
    try {
      helpers[k] = std::thread(part, k);
    } catch (const std::exception&) {
      here[k] = true;
    }
  }
  for (std::size_t k = 0; k < parts; ++k) {
    if (here[k]) part(k);
  }
  for (std::thread& helper : helpers) {
    if (helper.joinable()) helper.join();
  }
}

// The entries are sorted by their key bytes a digit at a time from the
// lowest bit up, each pass stable, so the passes together order them by
// all of them and leave entries that share them in the order they came
// in.  Eleven bits make a table of counts that stays in the fastest cache.
constexpr int DIGIT_BITS = 11;
constexpr std::size_t DIGIT_VALUES = std::size_t{1} << DIGIT_BITS;

std::size_t digit(Entry e, int shift) {
  return static_cast<std::size_t>(e >> shift) & (DIGIT_VALUES - 1);
}

// Sorts entries[0..count) by their top `bits` bits; spare has room for
// count entries.
void radix_sort(Entry* entries, Entry* spare, std::size_t count, int bits) {
  const int low = 64 - bits;
  const int passes = (bits + DIGIT_BITS - 1) / DIGIT_BITS;
  std::array<std::array<std::uint32_t, DIGIT_VALUES>,
             (8 * HIGH_BYTES + DIGIT_BITS - 1) / DIGIT_BITS>
      counts{};
  for (std::size_t i = 0; i < count; ++i) {
    for (int p = 0; p < passes; ++p)
      ++counts[static_cast<std::size_t>(p)][digit(entries[i], low + p * DIGIT_BITS)];
  }
  Entry* from = entries;
  Entry* to = spare;
  for (int p = 0; p < passes; ++p) {
    const int shift = low + p * DIGIT_BITS;
    auto& c = counts[static_cast<std::size_t>(p)];
    // A digit that every entry shares moves nothing.
    if (c[digit(from[0], shift)] == count) continue;
    std::uint32_t start = 0;
    for (std::uint32_t& n : c) {
      std::uint32_t here = n;
      n = start;
      start += here;
    }
    for (std::size_t i = 0; i < count; ++i) to[c[digit(from[i], shift)]++] = from[i];
    std::swap(from, to);
  }
  if (from != entries) std::copy(from, from + count, entries);
}

// The whole keys of the records of one run of equal entries, a row each,
// kept from run to run.
struct RunKeys {
  std::unique_ptr<unsigned char[]> rows;
  std::unique_ptr<std::uint16_t[]> places;
  std::size_t room = 0;  // rows
  std::size_t width = 0;

  bool hold(std::size_t n) {
    if (n <= room) return true;
    rows = obtain_array<unsigned char>(n * width);
    places = obtain_array<std::uint16_t>(n);
    room = rows && places ? n : 0;
    return room != 0;
  }
  const unsigned char* rest(std::size_t row) const { return &rows[row * width + ENTRY_BYTES]; }
};

// A run of entries alike in all their bytes, in file order, put in the
// order of the rest of their keys, read again from the records; a stable
// sort keeps the file order of records that tie.  A run of copies of one
// user, or one already in order, is only looked over.  spare has room for
// the run.
void order_alike(Entry* run, std::size_t n, const unsigned char* records,
                 const KeyEncoding& encoding, RunKeys& keys, Entry* spare) {
  // The records lie anywhere in the file; each is asked for a few records
  // ahead rather than waited for in turn.
  auto record_at = [&](std::size_t i) {
    if (i + PREFETCH_AHEAD < n)
      prefetch_record(record_bytes(records, record_of(run[i + PREFETCH_AHEAD])));
    return record_bytes(records, record_of(run[i]));
  };
  for (std::size_t i = 0; i < PREFETCH_AHEAD && i < n; ++i)
    prefetch_record(record_bytes(records, record_of(run[i])));
  // Copies byte for byte are told apart from other users without decoding.
  const unsigned char* previous = record_at(0);
  bool copies = true;
  for (std::size_t i = 1; i < n && copies; ++i) {
    const unsigned char* record = record_at(i);
    copies = std::memcmp(previous, record, RECORD_SIZE) == 0 ||
             same_key_fields(decode_record(previous), decode_record(record));
    previous = record;
  }
  if (copies) return;

  const std::size_t rest = encoding.width - ENTRY_BYTES;
  if (!keys.hold(n)) {
    // Short of memory the same order comes from encoding two records at
    // every comparison, slower.
    std::stable_sort(run, run + n, [&](Entry a, Entry b) {
      unsigned char ka[MAX_ENCODED_KEYS], kb[MAX_ENCODED_KEYS];
      encode_keys(record_bytes(records, record_of(a)), encoding, ka, encoding.width);
      encode_keys(record_bytes(records, record_of(b)), encoding, kb, encoding.width);
      return std::memcmp(ka + ENTRY_BYTES, kb + ENTRY_BYTES, rest) < 0;
    });
    return;
  }
  bool in_order = true;
  for (std::size_t i = 0; i < n; ++i) {
    encode_keys(record_bytes(records, record_of(run[i])), encoding, &keys.rows[i * keys.width],
                encoding.width);
    in_order = in_order && (i == 0 || std::memcmp(keys.rest(i - 1), keys.rest(i), rest) <= 0);
  }
  if (in_order) return;
  std::uint16_t* places = keys.places.get();
  for (std::size_t i = 0; i < n; ++i) places[i] = static_cast<std::uint16_t>(i);
  std::stable_sort(places, places + n, [&](std::uint16_t a, std::uint16_t b) {
    return std::memcmp(keys.rest(a), keys.rest(b), rest) < 0;
  });
  for (std::size_t i = 0; i < n; ++i) spare[i] = run[places[i]];
  std::copy(spare, spare + n, run);
}

// Calls order(first, n) for every run of two or more entries in
// entries[0..count) that `same` finds alike.
template <typename Same, typename Order>
void for_each_run(Entry* entries, std::size_t count, Same same, Order order) {
  for (std::size_t start = 0; start < count;) {
    std::size_t end = start + 1;
    while (end < count && same(entries[start], entries[end])) ++end;
    if (end - start > 1) order(entries + start, end - start);
    start = end;
  }
}

// Runs of equal entry bytes, in file order after the radix sort, put in
// the order of the rest of their keys: first of the next eight bytes, then,
// where those are alike too, of the records themselves.
void order_ties(Entry* entries, std::size_t count, const unsigned char* records,
                const KeyEncoding& encoding, const std::uint64_t* next_keys, Entry* spare) {
  RunKeys keys;
  keys.width = encoding.width;
  auto same_high = [](Entry a, Entry b) { return high_keys(a) == high_keys(b); };
  auto same_low = [next_keys](Entry a, Entry b) {
    return next_keys[record_of(a)] == next_keys[record_of(b)];
  };
  for_each_run(entries, count, same_high, [&](Entry* run, std::size_t n) {
    auto low_before = [next_keys](Entry a, Entry b) {
      return next_keys[record_of(a)] < next_keys[record_of(b)];
    };
    if (!std::is_sorted(run, run + n, low_before)) std::stable_sort(run, run + n, low_before);
    if (encoding.width <= ENTRY_BYTES) return;
    for_each_run(run, n, same_low, [&](Entry* alike, std::size_t m) {
      order_alike(alike, m, records, encoding, keys, spare);
    });
  });
}

}  // namespace

unsigned sort_threads_for(std::size_t count) {
  constexpr std::size_t RECORDS_PER_THREAD = 8000;
  const std::size_t wanted = std::max<std::size_t>(1, count / RECORDS_PER_THREAD);
  // On two processors a second thread gained nothing: the threads pay off
  // only where there are processors to spare.
  const std::size_t spare = std::max<std::size_t>(1, usable_processors() / 2);
  return static_cast<unsigned>(std::min<std::size_t>({wanted, spare, MAX_SORT_THREADS}));
}

void sort_range(const unsigned char* records, std::size_t total, std::size_t first,
                const KeyEncoding& encoding, std::uint64_t* room, std::uint16_t* order,
                const SortWork& work) {
  static_assert(SORT_WORDS_PER_RECORD == 3);
  const std::size_t count = total - first;
  Entry* entries = room;
  Entry* spare = entries + count;
  std::uint64_t* next_keys = spare + count;  // by record number
  make_entries(records, total, first, encoding, order, work, entries, next_keys);
  radix_sort(entries, spare, count, static_cast<int>(8 * std::min(encoding.width, HIGH_BYTES)));
  if (encoding.width > HIGH_BYTES) order_ties(entries, count, records, encoding, next_keys, spare);
  for (std::size_t i = 0; i < count; ++i) order[first + i] = record_of(entries[i]);
}
