// SPDX-License-Identifier: MIT
#include "common/sort_key.h"

#include <algorithm>
#include <cstring>

#include "common/call_date.h"
#include "common/vocabulary.h"

namespace {

// The year in the order the D key sorts it.  The two-digit year follows
// the rule of the whole suite (00 to 69 are 2000 to 2069), so that today's
// callers do not sort as the oldest; a date with no day, month or year at
// all is a user who never called and sorts before every dated one.  The
// window maps only 00 to 99: a year written with a minus sign (-9 to -1)
// is below every year as a signed number, so it goes before all of them,
// the never-called date included, instead of counting as 1970.
int year_rank(const SortKey& k) {
  if (k.year < 0) return k.year - 1;
  if (k.day == 0 && k.month == 0 && k.year == 0) return -1;
  return years_since_1970(k.year);
}
// The lowest year_rank, that of the year -9.
constexpr int LOWEST_YEAR_RANK = -10;

template <typename T>
int compare_values(T a, T b) {
  return a < b ? -1 : (a > b ? 1 : 0);
}

int compare_texts(const std::array<char, record_layout::NAME_WIDTH>& a,
                  const std::array<char, record_layout::NAME_WIDTH>& b) {
  // memcmp compares as unsigned bytes; the NUL padding makes a text that
  // is a beginning of the other go first.
  int r = std::memcmp(a.data(), b.data(), a.size());
  return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

int compare_by_letter(char letter, const SortKey& a, const SortKey& b) {
  switch (letter) {
    case 'C':
      return compare_values(a.times_called, b.times_called);
    case 'D':
      if (int r = compare_values(year_rank(a), year_rank(b))) return r;
      if (int r = compare_values(a.month, b.month)) return r;
      return compare_values(a.day, b.day);
    case 'L':
      return compare_values(a.download_kb, b.download_kb);
    case 'N':
      if (int r = compare_texts(a.name_text, b.name_text)) return r;
      return compare_texts(a.surname, b.surname);
    case 'S':
      if (int r = compare_texts(a.surname, b.surname)) return r;
      return compare_texts(a.name_text, b.name_text);
    case 'U':
      return compare_values(a.upload_kb, b.upload_kb);
    case 'V':
      return compare_values(a.privilege, b.privilege);
    default:
      return 0;
  }
}

// One field of the encoded keys, most significant byte first.
template <int Bytes>
unsigned char* put_field(unsigned char* out, std::uint32_t value, bool descending) {
  if (descending) value = ~value;
  for (int shift = 8 * (Bytes - 1); shift >= 0; shift -= 8)
    *out++ = static_cast<unsigned char>(value >> shift);
  return out;
}

// A text as its bytes: they are NUL-padded to one width, so comparing them
// all orders a text that begins the other first.
unsigned char* put_text(unsigned char* out, const std::array<char, record_layout::NAME_WIDTH>& text,
                        bool descending) {
  if (!descending)
    return static_cast<unsigned char*>(std::memcpy(out, text.data(), text.size())) + text.size();
  for (char c : text) *out++ = static_cast<unsigned char>(~static_cast<unsigned char>(c));
  return out;
}

// The bytes each letter writes.
std::size_t field_width(char letter) {
  switch (letter) {
    case 'C':
    case 'L':
    case 'U':
      return 2;
    case 'D':
      return 3;
    case 'V':
      return 1;
    case 'N':
    case 'S':
      return 2 * record_layout::NAME_WIDTH;
    default:
      return 0;
  }
}

}  // namespace

bool is_sort_key_letter(char c) { return field_width(c) != 0; }

SortKey make_sort_key(const UserRecord& record, std::uint16_t record_number) {
  SortKey k{};
  k.record_number = record_number;
  k.times_called = record.times_called;
  k.upload_kb = record.upload_kb;
  k.download_kb = record.download_kb;
  k.deleted = record.status_flags & STATUS_MARK;
  k.privilege = static_cast<std::int8_t>(record.privilege & 0xFF);

  const auto& field = record.last_call_date;
  CallDate date = parse_call_date_by_piece(std::string_view(field.data(), field.size()));
  k.day = static_cast<std::uint8_t>(date.day & 0xFF);
  k.month = static_cast<std::uint8_t>(date.month);
  k.year = date.year;

  // Found with memchr, not a loop: it looks at the whole name at once, where
  // a loop's exit would be mispredicted at a different byte for every user.
  const char* name = record.name.data();
  const std::size_t length = text_view(record.name).size();
  const auto* found = static_cast<const char*>(std::memchr(name, ' ', length));
  const std::size_t blank = found ? static_cast<std::size_t>(found - name) : length;
  std::memcpy(k.name_text.data(), name, blank);
  if (blank < length) std::memcpy(k.surname.data(), name + blank + 1, length - blank - 1);
  return k;
}

bool same_key_fields(const UserRecord& a, const UserRecord& b) {
  return a.name == b.name && a.last_call_date == b.last_call_date &&
         a.times_called == b.times_called && a.upload_kb == b.upload_kb &&
         a.download_kb == b.download_kb && ((a.status_flags ^ b.status_flags) & STATUS_MARK) == 0 &&
         ((a.privilege ^ b.privilege) & 0xFF) == 0;
}

int compare_keys(const SortKey& a, const SortKey& b, std::string_view sort_keys) {
  if (a.deleted != b.deleted) return a.deleted ? 1 : -1;
  for (std::size_t i = 0; i + 1 < sort_keys.size(); i += 2) {
    int r = compare_by_letter(sort_keys[i], a, b);
    if (sort_keys[i + 1] == '-') r = -r;
    if (r != 0) return r;
  }
  return 0;
}

KeyEncoding key_encoding(std::string_view sort_keys) {
  KeyEncoding encoding;
  std::string seen;
  for (std::size_t i = 0; i + 1 < sort_keys.size(); i += 2) {
    char letter = sort_keys[i];
    // N and S compare the same two texts, in turns.
    char compared = letter == 'S' ? 'N' : letter;
    if (field_width(letter) == 0 || seen.find(compared) != std::string::npos) continue;
    seen += compared;
    encoding.pairs += sort_keys.substr(i, 2);
    encoding.width += field_width(letter);
  }
  return encoding;
}

void encode_keys(const SortKey& k, const KeyEncoding& encoding, unsigned char* out,
                 std::size_t bytes) {
  const unsigned char* enough = out + std::min(bytes, encoding.width);
  *out++ = k.deleted ? 1 : 0;
  const std::string& pairs = encoding.pairs;
  for (std::size_t i = 0; i + 1 < pairs.size() && out < enough; i += 2) {
    const bool descending = pairs[i + 1] == '-';
    switch (pairs[i]) {
      case 'C':
        out = put_field<2>(out, k.times_called, descending);
        break;
      case 'D': {
        // year_rank runs from -10 to 99, the month to 12, the day to 255.
        const auto year = static_cast<std::uint32_t>(year_rank(k) - LOWEST_YEAR_RANK);
        out = put_field<3>(out, year << 16 | std::uint32_t{k.month} << 8 | k.day, descending);
        break;
      }
      case 'L':
        out = put_field<2>(out, static_cast<std::uint32_t>(k.download_kb + 32768), descending);
        break;
      case 'U':
        out = put_field<2>(out, static_cast<std::uint32_t>(k.upload_kb + 32768), descending);
        break;
      case 'V':
        out = put_field<1>(out, static_cast<std::uint32_t>(k.privilege + 128), descending);
        break;
      case 'N':
        out = put_text(put_text(out, k.name_text, descending), k.surname, descending);
        break;
      case 'S':
        out = put_text(put_text(out, k.surname, descending), k.name_text, descending);
        break;
    }
  }
}
