// SPDX-License-Identifier: MIT
// The sort keys of a user and the order the key letters give them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>

#include "common/sort_key.h"
#include "tests/support/user_records.h"

namespace {

// A marked user, with a status bit the sort never reads riding along.
constexpr std::uint16_t MARKED = STATUS_MARK | 0x0100;

SortKey key_of_bytes(const std::string& raw, std::uint16_t number = 0) {
  return make_sort_key(decode_record(reinterpret_cast<const unsigned char*>(raw.data())), number);
}

SortKey key_of(const UserFields& user, std::uint16_t number = 0) {
  return key_of_bytes(bytes_of(make_user(user)), number);
}

std::string text(const std::array<char, record_layout::NAME_WIDTH>& field) {
  return std::string(field.data(), strnlen(field.data(), field.size()));
}

TEST(MakeSortKey, SplitsTheNameAtItsFirstBlank) {
  struct Case {
    const char* name;
    const char* first;
    const char* surname;
  } cases[] = {
      {"John Smith", "John", "Smith"}, {"Mary Ann Jones", "Mary", "Ann Jones"},
      {"Sysop", "Sysop", ""},          {"Al  Bee", "Al", " Bee"},
      {" Lead", "", "Lead"},
  };
  for (const Case& c : cases) {
    SortKey k = key_of({.name = c.name});
    EXPECT_EQ(text(k.name_text), c.first) << c.name;
    EXPECT_EQ(text(k.surname), c.surname) << c.name;
  }
}

TEST(MakeSortKey, NameFillingItsWholeFieldIsReadToTheFieldEnd) {
  std::string raw = bytes_of(make_user({.name = "x"}));
  std::memset(raw.data(), 'A', record_layout::NAME_WIDTH);
  raw[10] = ' ';
  SortKey k = key_of_bytes(raw);
  EXPECT_EQ(text(k.name_text), std::string(10, 'A'));
  EXPECT_EQ(text(k.surname), std::string(25, 'A'));
}

TEST(MakeSortKey, ReadsEachDatePieceFromItsOwnPositions) {
  struct Case {
    std::string date;  // the whole 20-byte field may follow a NUL
    int day, month, year;
  } cases[] = {
      {"14 Sep 89  21:13:00", 14, 9, 89},
      {"14 SEP 89", 14, 9, 89},
      {"14 Spt 89", 14, 0, 89},
      {"7 Sep 89", 7, 0, 9},
      {"", 0, 0, 0},
      // A NUL ends one piece, not the pieces after it.
      {std::string("14\0Sep 89", 9), 14, 9, 89},
      {std::string("01 S\0p 89", 9), 1, 0, 89},
      {"-1 Jan -5", 255, 1, -5},
  };
  for (const Case& c : cases) {
    std::string raw = bytes_of(make_user({}));
    std::memcpy(raw.data() + record_layout::LAST_CALL_DATE, c.date.data(), c.date.size());
    SortKey k = key_of_bytes(raw);
    EXPECT_EQ(k.day, c.day) << c.date;
    EXPECT_EQ(k.month, c.month) << c.date;
    EXPECT_EQ(k.year, c.year) << c.date;
  }
}

struct OrderCase {
  const char* keys;
  UserFields a, b;
  int expected;  // sign of compare_keys(a, b)
};

int sign(int v) { return (v > 0) - (v < 0); }

const OrderCase ORDER_CASES[] = {
    {"N+", {.name = "Zed Adams"}, {.name = "adam Zed"}, -1},
    {"N+", {.name = "Al Zed"}, {.name = "Alan Bee"}, -1},
    {"N+", {.name = "John Adams"}, {.name = "John Smith"}, -1},
    {"N-", {.name = "Al Zed"}, {.name = "Alan Bee"}, 1},
    {"S+", {.name = "Sysop"}, {.name = "Zed Aaron"}, -1},
    {"S+", {.name = "Zed Adams"}, {.name = "Al Bee"}, -1},
    {"S+", {.name = "Bob Bee"}, {.name = "Al Bee"}, 1},
    {"S+", {.name = "Al  Bee"}, {.name = "Al Bee"}, -1},
    {"N+", {.name = "\xE9mile Zola"}, {.name = "zed Zola"}, 1},
    {"D+", {.last_call = "14 Sep 89"}, {.last_call = "14 sep 89"}, 0},
    {"D+", {.last_call = "14 SEP 89"}, {.last_call = "14 sep 89"}, 0},
    {"D+", {.last_call = "13 Sep 89"}, {.last_call = "14 Sep 89"}, -1},
    {"D+", {.last_call = "30 Aug 89"}, {.last_call = "01 Sep 89"}, -1},
    {"D+", {.last_call = "31 Dec 88"}, {.last_call = "01 Jan 89"}, -1},
    // Two-digit years: 00 to 69 are this century.
    {"D+", {.last_call = "31 Dec 99"}, {.last_call = "01 Jan 00"}, -1},
    {"D+", {.last_call = "14 Sep 89"}, {.last_call = "01 Jan 25"}, -1},
    {"D-", {.last_call = "01 Jan 25"}, {.last_call = "14 Sep 89"}, -1},
    {"D+", {.last_call = ""}, {.last_call = "01 Jan 70"}, -1},
    {"D+", {.last_call = ""}, {.last_call = "01 Jan 00"}, -1},
    {"D-", {.last_call = ""}, {.last_call = "01 Jan 70"}, 1},
    // A year written with a minus sign is below every year of the window
    // and below the never-called date, in signed order among themselves.
    {"D+", {.last_call = "01 Jan -5"}, {.last_call = "01 Jan 70"}, -1},
    {"D+", {.last_call = "01 Jan -5"}, {.last_call = ""}, -1},
    {"D+", {.last_call = "01 Jan -9"}, {.last_call = "01 Jan -1"}, -1},
    {"D-", {.last_call = "31 Dec -1"}, {.last_call = "01 Jan 70"}, 1},
    {"V+", {.privilege = -2}, {.privilege = 0}, -1},
    {"V+", {.privilege = 11}, {.privilege = 10}, 1},
    {"V-", {.privilege = 11}, {.privilege = -2}, -1},
    // V orders by the low byte of the privilege alone.
    {"V+", {.privilege = 0x0102}, {.privilege = 3}, -1},
    {"C-", {.times_called = 40000}, {.times_called = 100}, -1},
    {"C+", {.times_called = 40000}, {.times_called = 100}, 1},
    {"U+", {.upload_kb = -5}, {.upload_kb = 3}, -1},
    {"L-", {.download_kb = -5}, {.download_kb = 3}, 1},
    // A later pair decides only what the earlier ones found equal.
    {"C-N+", {.name = "Zed A", .times_called = 9}, {.name = "Al B", .times_called = 5}, -1},
    {"C-N+", {.name = "Zed A", .times_called = 5}, {.name = "Al B", .times_called = 5}, 1},
    {"C-N+", {.name = "Al B", .times_called = 5}, {.name = "Al B", .times_called = 5}, 0},
    {"", {.times_called = 1}, {.times_called = 2}, 0},
    // The deleted mark comes before every key and no sign turns it round.
    {"C-", {.times_called = 9, .status = MARKED}, {.times_called = 1}, 1},
    {"C+", {.times_called = 1, .status = MARKED}, {.times_called = 9}, 1},
    {"N-", {.name = "Al"}, {.name = "Zed", .status = MARKED}, -1},
    {"C+", {.times_called = 1, .status = MARKED}, {.times_called = 9, .status = MARKED}, -1},
    // Only the mark counts as deleted, not the status bits beside it.
    {"C+", {.times_called = 9, .status = 0x0100}, {.times_called = 1}, 1},
};

void PrintTo(const OrderCase& c, std::ostream* os) {
  *os << c.keys << ": " << c.a.name << " " << c.a.last_call << " / " << c.b.name << " "
      << c.b.last_call;
}

class KeyOrder : public testing::TestWithParam<OrderCase> {};

// The sign of memcmp over the keys of two records as encoded for the list.
int encoded_order(const std::string& a, const std::string& b, const KeyEncoding& encoding) {
  unsigned char ea[MAX_ENCODED_KEYS], eb[MAX_ENCODED_KEYS];
  EXPECT_LE(encoding.width, MAX_ENCODED_KEYS);
  encode_keys(reinterpret_cast<const unsigned char*>(a.data()), encoding, ea);
  encode_keys(reinterpret_cast<const unsigned char*>(b.data()), encoding, eb);
  return sign(std::memcmp(ea, eb, encoding.width));
}

TEST_P(KeyOrder, ComparesAsTheKeyListSays) {
  const OrderCase& c = GetParam();
  const std::string raw_a = bytes_of(make_user(c.a)), raw_b = bytes_of(make_user(c.b));
  SortKey a = key_of_bytes(raw_a, 0), b = key_of_bytes(raw_b, 1);
  EXPECT_EQ(sign(compare_keys(a, b, c.keys)), c.expected);
  EXPECT_EQ(sign(compare_keys(b, a, c.keys)), -c.expected);
  EXPECT_EQ(encoded_order(raw_a, raw_b, key_encoding(c.keys)), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Table, KeyOrder, testing::ValuesIn(ORDER_CASES));

// Keys drawn from small ranges, so that they tie often and on every field.
TEST(KeyEncoding, OrdersAsCompareKeys) {
  std::mt19937 random(7);
  auto pick = [&](std::vector<std::string> choices) { return choices[random() % choices.size()]; };
  std::vector<std::string> records;
  for (int i = 0; i < 300; ++i) {
    UserFields u;
    u.name = pick({"Al", "Al Bee", "Al  Bee", "al Bee", "Alan Bee", "Zed A", "\xE9 X", ""});
    u.last_call = pick({"", "01 Jan 89", "01 Jan 00", "02 jan 89", "01 Feb 69", "31 Dec 70", "x",
                        "01 Jan -9", "31 Dec -1"});
    const std::uint16_t calls[] = {0, 1, 300, 65535};
    u.times_called = calls[random() % 4];
    u.privilege = static_cast<std::int16_t>(static_cast<int>(random() % 16) - 3);
    u.status = random() % 4 == 0 ? MARKED : 0;
    u.upload_kb = static_cast<std::int16_t>(static_cast<int>(random() % 5) * 16000 - 32000);
    u.download_kb = static_cast<std::int16_t>(static_cast<int>(random() % 3) - 1);
    records.push_back(bytes_of(make_user(u)));
  }
  // A name that fills its field and has blanks at either end.
  std::string full = records.back();
  std::memset(full.data(), 'A', record_layout::NAME_WIDTH);
  full[0] = full[20] = full[record_layout::NAME_WIDTH - 1] = ' ';
  records.push_back(full);
  std::vector<SortKey> keys;
  for (const std::string& raw : records) keys.push_back(key_of_bytes(raw));
  // Letters given twice, and N beside S, decide nothing more the second time.
  for (const char* list : {"C-D-V-U-L+S+", "N-S+", "S-C+", "D+V-", "U+L-C+D-V+", "V+N+", "L-N-",
                           "C+C-D-", "N+S-N-V+", "S-V-S+", ""}) {
    const KeyEncoding encoding = key_encoding(list);
    for (std::size_t i = 0; i < records.size(); ++i) {
      const std::string& a = records[i];
      for (std::size_t j = 0; j < records.size(); ++j) {
        ASSERT_EQ(encoded_order(a, records[j], encoding),
                  sign(compare_keys(keys[i], keys[j], list)))
            << list;
      }
      // The sort asks for only the first bytes: they are those of the whole.
      const auto* record = reinterpret_cast<const unsigned char*>(a.data());
      unsigned char whole[MAX_ENCODED_KEYS];
      encode_keys(record, encoding, whole);
      for (std::size_t cut = 1; cut <= encoding.width; ++cut) {
        unsigned char first[MAX_ENCODED_KEYS];
        encode_keys(record, encoding, first, cut);
        ASSERT_EQ(std::memcmp(first, whole, cut), 0) << list << ", first " << cut << " bytes";
        for (std::size_t k = encoding.width; k < SHORT_ENCODED_KEYS; ++k)
          ASSERT_EQ(first[k], 0) << list << ", byte " << k;
      }
    }
  }
}

}  // namespace
