// SPDX-License-Identifier: MIT
// Privilege and help-level names and letters, record counts and message
// file names.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "common/file_set.h"
#include "common/vocabulary.h"

namespace {

TEST(Vocabulary, PrivilegeLetters) {
  // clang-format off
  const std::pair<char, std::optional<std::int16_t>> cases[] = {
      {'T', -2}, {'t', -2}, {'D', 0},  {'d', 0},  {'N', 2},  {'n', 2},  {'P', 4},
      {'p', 4},  {'E', 6},  {'e', 6},  {'A', 8},  {'a', 8},  {'S', 10}, {'s', 10},
      {'H', 11}, {'h', 11}, {'X', {}}, {' ', {}}, {'\0', {}}, {'1', {}}, {'-', {}},
      {'\xC8', {}},
  };
  // clang-format on
  for (auto [letter, expected] : cases) {
    SCOPED_TRACE(static_cast<int>(letter));
    EXPECT_EQ(privilege_from_letter(letter), expected);
  }
  // The letter table and the levels agree slot by slot.
  for (int p = -2; p <= 11; ++p) {
    char letter = PRIVILEGE_LETTERS[static_cast<std::size_t>(p + 2)];
    EXPECT_EQ(letter != ' ', privilege_name(p).has_value()) << p;
  }
}

TEST(Vocabulary, DisplayNames) {
  // clang-format off
  const std::pair<int, std::optional<std::string_view>> privileges[] = {
      {-3, {}},          {-2, "Twit"},   {-1, {}},        {0, "Disgrace"},
      {2, "Normal"},     {3, {}},        {4, "Privileged"}, {6, "Extra"},
      {8, "Asst. Sysop"}, {10, "Sysop"}, {11, "Hidden"},  {12, {}},
  };
  // clang-format on
  for (auto [p, expected] : privileges) EXPECT_EQ(privilege_name(p), expected) << p;
  const std::pair<int, std::optional<std::string_view>> help[] = {
      {0, {}}, {2, "Expert"}, {3, {}}, {4, "Regular"}, {6, "Novice"}, {8, {}},
  };
  for (auto [h, expected] : help) EXPECT_EQ(help_level_name(h), expected) << h;
  // A value without a name is shown as its number.
  EXPECT_EQ(privilege_label(-3), "-3");
  EXPECT_EQ(privilege_label(8), "Asst. Sysop");
  EXPECT_EQ(privilege_label(12), "12");
  EXPECT_EQ(help_level_label(0), "0");
  EXPECT_EQ(help_level_label(4), "Regular");
}

TEST(FileSet, RecordsInSizeCountsWholeRecordsOnly) {
  // clang-format off
  const std::pair<std::uint64_t, std::uint64_t> cases[] = {
      {0, 0}, {179, 0}, {180, 1}, {359, 1}, {360, 2}, {65535ull * 180, 65535}, {65536ull * 180 + 5, 65536},
  };
  // clang-format on
  for (auto [size, expected] : cases) EXPECT_EQ(records_in_size(size), expected) << size;
}

TEST(FileSet, MessageFileNames) {
  EXPECT_EQ(message_file_name(0), "0.BBS");
  EXPECT_EQ(message_file_name(17), "17.BBS");
  EXPECT_EQ(message_file_name(1234), "1234.BBS");
  EXPECT_EQ(message_file_name(65535), "65535.BBS");
}

// One to five digits before .BBS, in either case, are the name of a message
// file; leading zeros still make the number.
TEST(FileSet, MessageFileNumbers) {
  const std::pair<const char*, long> cases[] = {
      {"17.BBS", 17},       {"17.bbs", 17},       {"0007.BBS", 7},      {"0.BBS", 0},
      {"12345.BBS", 12345}, {"65534.BBS", 65534}, {"99999.bbs", 99999}, {"123456.BBS", -1},
      {"USER.BBS", -1},     {"1A.BBS", -1},       {".BBS", -1},         {"17.TMP", -1},
      {"17.BBS.OLD", -1},   {"-1.BBS", -1},       {"17BBS", -1},        {" 17.BBS", -1},
  };
  for (auto [name, number] : cases) EXPECT_EQ(message_file_number(name), number) << name;
}

}  // namespace
