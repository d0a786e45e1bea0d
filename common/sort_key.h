// SPDX-License-Identifier: MIT
// The order of users by sort keys, as RAV_TESK sorts USER.BBS and as
// `userbbs list --sort` shows it: the key letters C, D, L, N, S, U and V,
// each followed by '+' (ascending) or '-' (descending).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/user_record.h"

// What the keys compare of one user.  make_sort_key fills every byte, the
// padding of the texts included.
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

// True when the two records hold alike every field that make_sort_key
// reads, so that every key list finds them equal; false says nothing.
// Cheaper than making and comparing their keys, for the many copies of one
// user that some boards hold.
bool same_key_fields(const UserRecord& a, const UserRecord& b);

// Negative when a goes before b, positive when after, 0 when the key list
// cannot tell them apart.  Records marked deleted go after all others
// whatever the keys say.
int compare_keys(const SortKey& a, const SortKey& b, std::string_view sort_keys);

inline constexpr std::size_t MAX_ENCODED_KEYS = 1 + 2 + 3 + 2 + 2 + 1 +
                                                2 * record_layout::NAME_WIDTH;

// The order of compare_keys as bytes, for sorting a whole file fast: one
// byte for the mark, then the field of each pair that can still decide,
// most significant byte first and every bit turned round for '-'.  memcmp
// of two users' encoded keys orders them as compare_keys does, and equal
// bytes are users that it cannot tell apart.
struct KeyEncoding {
  // The pairs that can decide: a letter that came before adds nothing, and
  // neither does N after S or S after N, which compare the same texts.
  std::string pairs;
  std::size_t width = 1;  // bytes of one user's encoded keys
  // For each encoded byte, where in encode_keys' image of the record it
  // comes from, and the bits it turns round.
  std::array<std::uint8_t, MAX_ENCODED_KEYS> source{};
  std::array<std::uint8_t, MAX_ENCODED_KEYS> flip{};
  // Where the date and the texts begin among the encoded bytes, if at all.
  std::size_t date_at = MAX_ENCODED_KEYS;
  std::size_t text_at = MAX_ENCODED_KEYS;
};

KeyEncoding key_encoding(std::string_view sort_keys);
inline constexpr std::size_t SHORT_ENCODED_KEYS = 16;
// Writes the first `bytes` of the encoded keys of a record held as bytes
// at out, or all encoding.width of them if fewer, reading only the fields
// that those bytes need.  out has room for MAX_ENCODED_KEYS bytes.  Asked
// for SHORT_ENCODED_KEYS or fewer, it writes that many at once, zeros past
// encoding.width: the sort asks that few of every record.
void encode_keys(const unsigned char* record, const KeyEncoding& encoding, unsigned char* out,
                 std::size_t bytes = MAX_ENCODED_KEYS);
