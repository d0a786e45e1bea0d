// SPDX-License-Identifier: MIT
#include "common/sort_key.h"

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

// Packs fields into the prefix from the top down while they fit whole.
struct PrefixPacker {
  std::uint64_t value = 0;
  int free_bits = 64;

  bool put(std::uint64_t field, int width) {
    if (width > free_bits) return false;
    free_bits -= width;
    value |= field << free_bits;
    return true;
  }
  // Text bytes one at a time: a text cut short still orders as the whole
  // text does wherever the cut part differs.  The texts are NUL-padded to
  // one width, so turning every byte round orders them descending.  False
  // once anything was cut.
  bool put_text(const std::array<char, record_layout::NAME_WIDTH>& text, bool descending) {
    for (char c : text) {
      auto byte = static_cast<unsigned char>(c);
      if (!put(descending ? 255u - byte : byte, 8)) return false;
    }
    return true;
  }
};

// One key pair into the prefix, descending pairs with their bits turned
// round.  False when the pair did not fit whole, so nothing may follow it.
bool pack_pair(PrefixPacker& packer, char letter, bool descending, const SortKey& k) {
  auto field = [&](std::uint64_t value, int width) {
    std::uint64_t all = (std::uint64_t{1} << width) - 1;
    return packer.put(descending ? all - value : value, width);
  };
  switch (letter) {
    case 'C':
      return field(k.times_called, 16);
    case 'D': {
      // year_rank runs from -10 to 99 (7 bits), the month to 12 (4 bits),
      // the day to 255 (8 bits).
      std::uint64_t date = static_cast<std::uint64_t>(year_rank(k) - LOWEST_YEAR_RANK) << 12 |
                           static_cast<std::uint64_t>(k.month) << 8 | k.day;
      return field(date, 19);
    }
    case 'L':
      return field(static_cast<std::uint64_t>(k.download_kb + 32768), 16);
    case 'U':
      return field(static_cast<std::uint64_t>(k.upload_kb + 32768), 16);
    case 'V':
      return field(static_cast<std::uint64_t>(k.privilege + 128), 8);
    case 'N':
    case 'S': {
      const auto& first = letter == 'N' ? k.name_text : k.surname;
      const auto& second = letter == 'N' ? k.surname : k.name_text;
      return packer.put_text(first, descending) && packer.put_text(second, descending);
    }
    default:
      return false;
  }
}

}  // namespace

bool is_sort_key_letter(char c) {
  switch (c) {
    case 'C': case 'D': case 'L': case 'N': case 'S': case 'U': case 'V':
      return true;
    default:
      return false;
  }
}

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

  // memchr rather than a loop: it looks at the whole name at once, where a
  // loop's exit would be mispredicted at a different byte for every user.
  const char* name = record.name.data();
  const auto* nul = static_cast<const char*>(std::memchr(name, '\0', record.name.size()));
  const std::size_t length = nul ? static_cast<std::size_t>(nul - name) : record.name.size();
  const auto* found = static_cast<const char*>(std::memchr(name, ' ', length));
  const std::size_t blank = found ? static_cast<std::size_t>(found - name) : length;
  std::memcpy(k.name_text.data(), name, blank);
  if (blank < length) std::memcpy(k.surname.data(), name + blank + 1, length - blank - 1);
  return k;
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

namespace {

// Packs the key list's leading pairs; false in *complete when a pair did
// not fit whole.
std::uint64_t pack_prefix(const SortKey& key, std::string_view sort_keys, PrefixLayout* layout) {
  PrefixPacker packer;
  packer.put(key.deleted, 1);
  bool complete = true;
  for (std::size_t i = 0; i + 1 < sort_keys.size() && complete; i += 2) {
    complete = pack_pair(packer, sort_keys[i], sort_keys[i + 1] == '-', key);
  }
  if (layout) *layout = {64 - packer.free_bits, complete};
  return packer.value;
}

}  // namespace

std::uint64_t sort_prefix(const SortKey& key, std::string_view sort_keys) {
  return pack_prefix(key, sort_keys, nullptr);
}

PrefixLayout prefix_layout(std::string_view sort_keys) {
  PrefixLayout layout;
  pack_prefix(SortKey{}, sort_keys, &layout);
  return layout;
}

