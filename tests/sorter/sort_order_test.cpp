// SPDX-License-Identifier: MIT
// The sorter's ordering of a range of records by the key list.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>

#include "sorter/load_and_sort.h"
#include "sorter/sort_order.h"
#include "tests/sorter/tesk_run.h"

namespace {

SortKey key_of(const UserFields& user, std::uint16_t number = 0) {
  const std::string raw = tesk_record(user);
  return make_sort_key(decode_record(reinterpret_cast<const unsigned char*>(raw.data())), number);
}

// The whole ordering of a range against a plain stable sort by
// compare_keys, over keys that tie often: the same order, ties in file
// order, the leading records untouched.
TEST(SortRange, OrdersAsAStableSortByTheKeysWould) {
  std::mt19937 random(11);
  auto pick = [&](std::vector<std::string> choices) { return choices[random() % choices.size()]; };
  const std::size_t total = 3000;
  for (const char* list : {"C-D-V-U-L+S+", "N+", "S-C+", "D+V-", "L-U+", "V+", ""}) {
    for (std::size_t skip : {0u, 1u, 17u}) {
      SortData data;
      data.record_total = total;
      data.key_table = std::make_unique<SortKey[]>(total);
      data.sorted_order = std::make_unique<std::uint16_t[]>(total);
      for (std::size_t i = 0; i < total; ++i) {
        UserFields u;
        u.name = pick({"Al", "Al Bee", "al Bee", "Zed A", ""});
        u.last_call = pick({"", "01 Jan 89", "01 Jan 00", "01 Jan -3"});
        u.times_called = static_cast<std::uint16_t>(random() % 3 * 30000);
        u.privilege = static_cast<std::int16_t>(random() % 3);
        u.status = random() % 5 == 0 ? MARKED : 0;
        u.upload_kb = static_cast<std::int16_t>(static_cast<int>(random() % 3) - 1);
        u.download_kb = static_cast<std::int16_t>(random() % 2 * -20000);
        data.key_table[i] = key_of(u, static_cast<std::uint16_t>(i));
        data.sorted_order[i] = static_cast<std::uint16_t>(i);
      }
      std::vector<std::uint16_t> expected(total);
      for (std::size_t i = 0; i < total; ++i) expected[i] = static_cast<std::uint16_t>(i);
      std::stable_sort(expected.begin() + static_cast<std::ptrdiff_t>(skip), expected.end(),
                       [&](std::uint16_t a, std::uint16_t b) {
                         return compare_keys(data.key_table[a], data.key_table[b], list) < 0;
                       });
      sort_range(data, skip, list);
      std::vector<std::uint16_t> got(data.sorted_order.get(), data.sorted_order.get() + total);
      ASSERT_EQ(got, expected) << "keys '" << list << "', skip " << skip;
    }
  }
}

}  // namespace
