// SPDX-License-Identifier: MIT
// The order of users by sort keys, as RAV_TESK sorts USER.BBS and as
// `userbbs list --sort` shows it: the key letters C, D, L, N, S, U and V,
// each followed by '+' (ascending) or '-' (descending).
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "common/user_record.h"

// What the keys compare of one user.  Trivially constructible, so that a
// table for a whole file is obtained without a pass that zeroes it first:
// make_sort_key fills every byte.
struct SortKey {
  std::uint16_t record_number;  // position in the file as loaded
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

// The key letters that compare_keys knows, in upper case.  P passes for a
// letter in the eyes of a reader but orders nothing, so it is none.
bool is_sort_key_letter(char upper_case_letter);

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
