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
  for (const char* list :
       {"C-D-V-U-L+S+", "N+", "S-C+", "N+C-D+", "D+V-", "L-U+", "V+", "V+S-", "C+C-", ""}) {
    for (std::size_t skip : {0u, 1u, 17u}) {
      std::string records;
      std::vector<SortKey> keys;
      for (std::size_t i = 0; i < total; ++i) {
        UserFields u;
        u.name = pick({"Al", "Al Bee", "al Bee", "Zed A", ""});
        u.last_call = pick({"", "01 Jan 89", "01 Jan 00", "01 Jan -3"});
        u.times_called = static_cast<std::uint16_t>(random() % 3 * 30000);
        u.privilege = static_cast<std::int16_t>(random() % 3);
        u.status = random() % 5 == 0 ? MARKED : 0;
        u.upload_kb = static_cast<std::int16_t>(static_cast<int>(random() % 3) - 1);
        u.download_kb = static_cast<std::int16_t>(random() % 2 * -20000);
        records += tesk_record(u);
        keys.push_back(key_of(u, static_cast<std::uint16_t>(i)));
      }
      std::vector<std::uint16_t> expected(total);
      for (std::size_t i = 0; i < total; ++i) expected[i] = static_cast<std::uint16_t>(i);
      const std::vector<std::uint16_t> start = expected;
      std::stable_sort(expected.begin() + static_cast<std::ptrdiff_t>(skip), expected.end(),
                       [&](std::uint16_t a, std::uint16_t b) {
                         return compare_keys(keys[a], keys[b], list) < 0;
                       });
      // Threads each encode a part of the file: parts that do not divide
      // it evenly, and more of them than some keys have values.
      for (unsigned threads : {1u, 3u, 8u}) {
        std::vector<std::uint16_t> got = start;
        std::vector<std::uint64_t> room(SORT_WORDS_PER_RECORD * total);
        sort_range(reinterpret_cast<const unsigned char*>(records.data()), total, skip,
                   key_encoding(list), room.data(), got.data(), {.threads = threads});
        ASSERT_EQ(got, expected) << "keys '" << list << "', skip " << skip << ", " << threads
                                 << " threads";
      }
    }
  }
}

// Copies of one user whose leading key bytes are alike; one of them
// differs in a single field that a key reads further on.  It is ordered
// before the copies, which keep their file order.
TEST(SortRange, OrdersAUserAmongCopiesOfAnother) {
  const UserFields copy{.name = "Maximilianusz Smith",
                        .times_called = 5,
                        .privilege = Normal,
                        .last_call = "02 Jan 89",
                        .upload_kb = 5,
                        .download_kb = 5};
  struct Case {
    const char* keys;
    UserFields odd;
  };
  UserFields fewer_calls = copy, less_up = copy, less_down = copy, lower = copy, earlier = copy,
             other_name = copy;
  fewer_calls.times_called = 3;
  less_up.upload_kb = 3;
  less_down.download_kb = 3;
  lower.privilege = Normal - 1;
  earlier.last_call = "01 Jan 89";
  other_name.name = "Maximilianusz Smitg";
  const Case cases[] = {{"N+C+", fewer_calls}, {"N+U+", less_up}, {"N+L+", less_down},
                        {"N+V+", lower},       {"N+D+", earlier}, {"N+", other_name}};
  for (const Case& c : cases) {
    const std::string records = tesk_record(copy) + tesk_record(copy) + tesk_record(c.odd) +
                                tesk_record(copy);
    std::vector<std::uint16_t> order = {0, 1, 2, 3};
    std::vector<std::uint64_t> room(SORT_WORDS_PER_RECORD * order.size());
    sort_range(reinterpret_cast<const unsigned char*>(records.data()), order.size(), 0,
               key_encoding(c.keys), room.data(), order.data());
    EXPECT_EQ(order, (std::vector<std::uint16_t>{2, 0, 1, 3})) << c.keys;
  }
}

}  // namespace
