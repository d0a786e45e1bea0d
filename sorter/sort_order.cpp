// SPDX-License-Identifier: MIT
#include "sorter/sort_order.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

namespace {

struct SortEntry {
  std::uint64_t prefix;
  std::uint16_t record;
};

// The prefix is sorted a digit at a time from its lowest used bit up, each
// pass stable, so the passes together order it whole and leave entries
// with equal prefixes in the order they came in.  Eleven bits make a
// table of counts that stays in the fastest cache.
constexpr int DIGIT_BITS = 11;
constexpr std::size_t DIGIT_VALUES = std::size_t{1} << DIGIT_BITS;

std::size_t digit(std::uint64_t prefix, int shift) {
  return static_cast<std::size_t>(prefix >> shift) & (DIGIT_VALUES - 1);
}

// Sorts entries[0..count) by the top `bits` bits of their prefixes, the
// others being zero; spare has room for count entries.
void radix_sort(SortEntry* entries, SortEntry* spare, std::size_t count, int bits) {
  const int low = 64 - bits;
  const int passes = (bits + DIGIT_BITS - 1) / DIGIT_BITS;
  std::vector<std::array<std::uint32_t, DIGIT_VALUES>> counts(static_cast<std::size_t>(passes));
  for (auto& c : counts) c.fill(0);
  for (std::size_t i = 0; i < count; ++i) {
    for (int p = 0; p < passes; ++p) {
      ++counts[static_cast<std::size_t>(p)][digit(entries[i].prefix, low + p * DIGIT_BITS)];
    }
  }
  SortEntry* from = entries;
  SortEntry* to = spare;
  for (int p = 0; p < passes; ++p) {
    const int shift = low + p * DIGIT_BITS;
    auto& c = counts[static_cast<std::size_t>(p)];
    // A digit that every entry shares moves nothing.
    if (c[digit(from[0].prefix, shift)] == count) continue;
    std::uint32_t start = 0;
    for (std::uint32_t& n : c) {
      std::uint32_t here = n;
      n = start;
      start += here;
    }
    for (std::size_t i = 0; i < count; ++i) to[c[digit(from[i].prefix, shift)]++] = from[i];
    std::swap(from, to);
  }
  if (from != entries) std::copy(from, from + count, entries);
}

// Runs of equal prefixes, in file order after the radix sort, are put in
// key order; a stable sort keeps the file order of records that tie.
void order_ties(SortEntry* entries, std::size_t count, const SortKey* keys,
                std::string_view sort_keys) {
  for (std::size_t start = 0; start < count;) {
    std::size_t end = start + 1;
    while (end < count && entries[end].prefix == entries[start].prefix) ++end;
    if (end - start > 1) {
      std::stable_sort(entries + start, entries + end,
                       [keys, sort_keys](const SortEntry& a, const SortEntry& b) {
                         return compare_keys(keys[a.record], keys[b.record], sort_keys) < 0;
                       });
    }
    start = end;
  }
}

}  // namespace

void sort_range(SortData& data, std::size_t first, std::string_view sort_keys) {
  const SortKey* keys = data.key_table.get();
  std::uint16_t* order = data.sorted_order.get();
  const std::size_t count = data.record_total - first;
  auto entries = obtain_array<SortEntry>(count);
  auto spare = obtain_array<SortEntry>(count);
  if (!entries || !spare) {
    // Short of memory the same order comes from the keys alone, slower.
    std::stable_sort(order + first, order + data.record_total,
                     [keys, sort_keys](std::uint16_t a, std::uint16_t b) {
                       return compare_keys(keys[a], keys[b], sort_keys) < 0;
                     });
    return;
  }
  for (std::size_t i = 0; i < count; ++i) {
    std::uint16_t record = order[first + i];
    entries[i] = {sort_prefix(keys[record], sort_keys), record};
  }
  const PrefixLayout layout = prefix_layout(sort_keys);
  radix_sort(entries.get(), spare.get(), count, layout.bits);
  if (!layout.complete) order_ties(entries.get(), count, keys, sort_keys);
  for (std::size_t i = 0; i < count; ++i) order[first + i] = entries[i].record;
}
