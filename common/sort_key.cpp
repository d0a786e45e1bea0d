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
int year_rank(int year, int month, int day) {
  if (year < 0) return year - 1;
  if (day == 0 && month == 0 && year == 0) return -1;
  return years_since_1970(year);
}
int year_rank(const SortKey& k) { return year_rank(k.year, k.month, k.day); }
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

// The name as the N and S keys read it: up to its first blank, and what
// follows that blank.
struct NameTexts {
  std::string_view first;
  std::string_view rest;
};

NameTexts name_texts(const char* name) {
  // Found with memchr, not a loop: it looks at the whole name at once, where
  // a loop's exit would be mispredicted at a different byte for every user.
  const auto* end = static_cast<const char*>(std::memchr(name, '\0', record_layout::NAME_WIDTH));
  const std::size_t length = end ? static_cast<std::size_t>(end - name) : record_layout::NAME_WIDTH;
  const auto* found = static_cast<const char*>(std::memchr(name, ' ', length));
  if (!found) return {{name, length}, {name + length, 0}};
  const auto blank = static_cast<std::size_t>(found - name);
  return {{name, blank}, {found + 1, length - blank - 1}};
}

// The date as the D key orders it, in three bytes: year_rank runs from -10
// to 99, the month to 12, the day to 255.
std::uint32_t date_order(const CallDate& date) {
  const auto day = static_cast<std::uint8_t>(date.day & 0xFF);
  const auto month = static_cast<std::uint8_t>(date.month);
  const auto year = static_cast<std::uint32_t>(year_rank(date.year, month, day) - LOWEST_YEAR_RANK);
  return year << 16 | std::uint32_t{month} << 8 | day;
}

// A record's key image: every field that the keys read, at a place of its
// own, as bytes that order as the field does, most significant first, the
// texts padded with NULs.  The encoded keys of any list are bytes of it,
// picked and turned round as the list says.
namespace image {
constexpr std::size_t MARK = 0, CALLS = 1, DATE = 3, PRIVILEGE = 6, UPLOAD = 7, DOWNLOAD = 9,
                      FIRST = 11, REST = FIRST + record_layout::NAME_WIDTH,
                      SIZE = REST + record_layout::NAME_WIDTH,
                      ZERO = SIZE;  // a byte that is always 0, for what follows the keys
}  // namespace image
static_assert(image::SIZE == MAX_ENCODED_KEYS);

// The places of the image that a letter reads, in its order: two spans for
// the texts, the second empty for every other letter.
struct Span {
  std::size_t at = 0, width = 0;
};
struct LetterSpans {
  Span first, second;
};

LetterSpans spans_of(char letter) {
  constexpr std::size_t TEXT = record_layout::NAME_WIDTH;
  switch (letter) {
    case 'C':
      return {{image::CALLS, 2}, {}};
    case 'D':
      return {{image::DATE, 3}, {}};
    case 'L':
      return {{image::DOWNLOAD, 2}, {}};
    case 'U':
      return {{image::UPLOAD, 2}, {}};
    case 'V':
      return {{image::PRIVILEGE, 1}, {}};
    case 'N':
      return {{image::FIRST, TEXT}, {image::REST, TEXT}};
    case 'S':
      return {{image::REST, TEXT}, {image::FIRST, TEXT}};
    default:
      return {};
  }
}

std::size_t field_width(char letter) {
  const LetterSpans spans = spans_of(letter);
  return spans.first.width + spans.second.width;
}

// A big-endian number of the image.
void put_number(unsigned char* at, std::uint32_t value, int bytes) {
  for (int i = bytes - 1; i >= 0; --i, value >>= 8) at[i] = static_cast<unsigned char>(value);
}

// The first n bytes of a text at its place in the image, padded with NULs.
void put_text(unsigned char* at, std::string_view text, std::size_t n) {
  const std::size_t copied = std::min(n, text.size());
  std::memcpy(at, text.data(), copied);
  std::memset(at + copied, 0, n - copied);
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

  const NameTexts texts = name_texts(record.name.data());
  std::memcpy(k.name_text.data(), texts.first.data(), texts.first.size());
  std::memcpy(k.surname.data(), texts.rest.data(), texts.rest.size());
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
  encoding.source.fill(image::ZERO);
  encoding.source[0] = image::MARK;
  std::string seen;
  for (std::size_t i = 0; i + 1 < sort_keys.size(); i += 2) {
    char letter = sort_keys[i];
    // N and S compare the same two texts, in turns.
    char compared = letter == 'S' ? 'N' : letter;
    if (field_width(letter) == 0 || seen.find(compared) != std::string::npos) continue;
    seen += compared;
    encoding.pairs += sort_keys.substr(i, 2);
    if (letter == 'D') encoding.date_at = encoding.width;
    if (letter == 'N' || letter == 'S') encoding.text_at = encoding.width;
    const LetterSpans spans = spans_of(letter);
    const auto flip = static_cast<std::uint8_t>(sort_keys[i + 1] == '-' ? 0xFF : 0);
    for (const Span& span : {spans.first, spans.second}) {
      for (std::size_t k = 0; k < span.width; ++k, ++encoding.width) {
        encoding.source[encoding.width] = static_cast<std::uint8_t>(span.at + k);
        encoding.flip[encoding.width] = flip;
      }
    }
  }
  return encoding;
}

void encode_keys(const unsigned char* record, const KeyEncoding& encoding, unsigned char* out,
                 std::size_t bytes) {
  using namespace record_layout;
  const std::size_t n = std::min(bytes, encoding.width);
  // The sort asks for the first few bytes of every record of the file, so
  // the date is read and the texts copied only as far as those bytes
  // reach: byte k of either text is encoded at text_at + k or later.
  unsigned char key[image::SIZE + 1] = {};
  key[image::MARK] = (record_u16(record, STATUS_FLAGS) & STATUS_MARK) ? 1 : 0;
  put_number(key + image::CALLS, record_u16(record, TIMES_CALLED), 2);
  if (n > encoding.date_at) {
    const auto* date = reinterpret_cast<const char*>(record + LAST_CALL_DATE);
    put_number(key + image::DATE,
               date_order(parse_call_date_by_piece({date, LAST_CALL_DATE_WIDTH})), 3);
  }
  key[image::PRIVILEGE] = static_cast<unsigned char>(record[PRIVILEGE] ^ 0x80);
  put_number(key + image::UPLOAD, record_u16(record, UPLOAD_KB) ^ 0x8000u, 2);
  put_number(key + image::DOWNLOAD, record_u16(record, DOWNLOAD_KB) ^ 0x8000u, 2);
  if (n > encoding.text_at) {
    const NameTexts texts = name_texts(reinterpret_cast<const char*>(record + NAME));
    const std::size_t reach = std::min(n - encoding.text_at, NAME_WIDTH);
    put_text(key + image::FIRST, texts.first, reach);
    put_text(key + image::REST, texts.rest, reach);
  }
  auto put = [&](std::size_t i) {
    out[i] = static_cast<unsigned char>(key[encoding.source[i]] ^ encoding.flip[i]);
  };
  // A fixed count the compiler writes out in full, with no loop to leave.
  if (n <= SHORT_ENCODED_KEYS) {
    for (std::size_t i = 0; i < SHORT_ENCODED_KEYS; ++i) put(i);
  } else {
    for (std::size_t i = 0; i < n; ++i) put(i);
  }
}
