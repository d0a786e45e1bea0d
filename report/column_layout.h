// SPDX-License-Identifier: MIT
// What the writers and the readers of the export columns share: which
// field of a UserRecord each column shows, each column's value as its cell
// writes it, and the reading of a plain row's values into the record, each
// chosen when the program is built, so that a whole board's export or
// import spends no time choosing.  The bytes of the record are
// common/user_record's alone; the columns know only its fields.  Only
// report/columns.cpp, report/column_input.cpp and report/json_rows.cpp
// include this.
#pragma once

#include <array>
#include <bit>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "common/code_page_437.h"
#include "common/user_record.h"
#include "common/vocabulary.h"
#include "report/columns.h"
#include "report/user_file_view.h"

namespace column_detail {

enum Col : std::size_t {
  RECORD,
  NAME,
  ADDRESS,
  PASSWORD,
  TIMES_CALLED,
  HELP_LEVEL,
  TABS_SENT,
  LAST_MSG_AREA,
  GRAPHICS,
  MORE,
  LORE,
  CLEAR_SCREEN,
  OTHER_OPTIONS,
  PRIVILEGE,
  LAST_CALL_DATE,
  LAST_CALL_ISO,
  TIME_TODAY,
  STATUS_FLAGS,
  UPLOAD_KB,
  DOWNLOAD_KB,
  DOWNLOAD_TODAY_KB,
  LAST_FILE_AREA,
  SCREEN_WIDTH,
  SCREEN_HEIGHT,
  CREDIT_CENTS,
  DEBIT_CENTS,
  HIDDEN_BYTES,
};
static_assert(HIDDEN_BYTES + 1 == COLUMN_COUNT);
static_assert(COLUMNS[NAME].name == "name" && COLUMNS[LAST_CALL_ISO].name == "last_call_iso" &&
              COLUMNS[HIDDEN_BYTES].name == "hidden_bytes");

// The option bits that have their own columns, in column order.
inline constexpr std::uint16_t FLAG_MASKS[4] = {OPT_GRAPHICS, OPT_MORE, OPT_LORE, OPT_CLRSCRN};
inline constexpr std::uint16_t NAMED_OPTIONS = OPT_GRAPHICS | OPT_MORE | OPT_LORE | OPT_CLRSCRN;

// The text fields in column order; the hidden bytes hold each one's tail
// in the same order, after the two reserved fields.
inline constexpr Col TEXT_COLUMNS[4] = {NAME, ADDRESS, PASSWORD, LAST_CALL_DATE};
inline std::array<std::span<char>, 4> text_fields(UserRecord& u) {
  return {u.name, u.address, u.password, u.last_call_date};
}
inline std::array<std::span<const char>, 4> text_fields(const UserRecord& u) {
  return {u.name, u.address, u.password, u.last_call_date};
}
// Text field T itself, of its own width.
template <std::size_t T, typename Record>
auto& text_field(Record& u) {
  static_assert(T < 4);
  if constexpr (T == 0)
    return u.name;
  else if constexpr (T == 1)
    return u.address;
  else if constexpr (T == 2)
    return u.password;
  else
    return u.last_call_date;
}
inline constexpr std::size_t TEXT_WIDTHS[4] = {
    sizeof(UserRecord::name), sizeof(UserRecord::address), sizeof(UserRecord::password),
    sizeof(UserRecord::last_call_date)};

// A column that shows one whole-number field as it is, and the values
// the field's type can hold.
struct NumberField {
  Col column;
  std::uint16_t UserRecord::*u16 = nullptr;
  std::int16_t UserRecord::*i16 = nullptr;
  std::uint8_t UserRecord::*u8 = nullptr;

  constexpr NumberField(Col c, std::uint16_t UserRecord::*field) : column(c), u16(field) {}
  constexpr NumberField(Col c, std::int16_t UserRecord::*field) : column(c), i16(field) {}
  constexpr NumberField(Col c, std::uint8_t UserRecord::*field) : column(c), u8(field) {}
  constexpr long min() const { return i16 ? -32768 : 0; }
  constexpr long max() const { return u16 ? 65535 : i16 ? 32767 : 255; }
  long get(const UserRecord& u) const {
    return u16 ? long{u.*u16} : i16 ? long{u.*i16} : long{u.*u8};
  }
  // value lies between min() and max().
  void set(UserRecord& u, long value) const {
    if (u16)
      u.*u16 = static_cast<std::uint16_t>(value);
    else if (i16)
      u.*i16 = static_cast<std::int16_t>(value);
    else
      u.*u8 = static_cast<std::uint8_t>(value);
  }
};
inline constexpr NumberField NUMBERS[] = {
    {TIMES_CALLED, &UserRecord::times_called},
    {TABS_SENT, &UserRecord::tabs_sent},
    {LAST_MSG_AREA, &UserRecord::last_msg_area},
    {TIME_TODAY, &UserRecord::time_today},
    {STATUS_FLAGS, &UserRecord::status_flags},
    {UPLOAD_KB, &UserRecord::upload_kb},
    {DOWNLOAD_KB, &UserRecord::download_kb},
    {DOWNLOAD_TODAY_KB, &UserRecord::download_today_kb},
    {LAST_FILE_AREA, &UserRecord::last_file_area},
    {SCREEN_WIDTH, &UserRecord::screen_width},
    {SCREEN_HEIGHT, &UserRecord::screen_height},
    {CREDIT_CENTS, &UserRecord::credit_cents},
    {DEBIT_CENTS, &UserRecord::debit_cents},
};

// Which text field or number field a column shows, or -1.
constexpr int text_index(std::size_t column) {
  for (std::size_t t = 0; t < std::size(TEXT_COLUMNS); ++t)
    if (TEXT_COLUMNS[t] == column) return static_cast<int>(t);
  return -1;
}
constexpr int number_index(std::size_t column) {
  for (std::size_t n = 0; n < std::size(NUMBERS); ++n)
    if (NUMBERS[n].column == column) return static_cast<int>(n);
  return -1;
}

// Bit i set where byte i of a text field is not NUL, eight bytes at a
// time and without a branch: the fields are short, and their texts'
// lengths vary from user to user.
template <std::size_t Width>
std::uint64_t nonzero_bytes(const TextField<Width>& field) {
  static_assert(Width >= 8 && Width <= 64);
  std::uint64_t mask = 0;
  if constexpr (std::endian::native == std::endian::little) {
    constexpr std::uint64_t LOW7 = 0x7F7F7F7F7F7F7F7F;
    // The top bit of each byte that is not NUL, gathered into the low byte.
    const auto word_mask = [](const char* p) {
      std::uint64_t w;
      std::memcpy(&w, p, 8);
      const std::uint64_t high = (((w & LOW7) + LOW7) | w) & ~LOW7;
      return (high >> 7) * 0x0102040810204080 >> 56;
    };
    for (std::size_t k = 0; k + 8 <= Width; k += 8) mask |= word_mask(field.data() + k) << k;
    // The last word overlaps the one before it.
    if constexpr (Width % 8 != 0)
      mask |= word_mask(field.data() + Width - 8) >> (8 - Width % 8) << (Width - Width % 8);
  } else {
    for (std::size_t i = 0; i < Width; ++i) mask |= std::uint64_t{field[i] != '\0'} << i;
  }
  return mask;
}

// Whether every byte of a text is ASCII, no control character, and
// neither a nor b: a text that a format with those two special
// characters writes as it is, in CP437 and in UTF-8 alike.  Eight bytes at a time; a text of at
// least eight bytes ends on a word that overlaps the one before it.
inline bool plain_text(std::string_view text, char a, char b) {
  constexpr std::uint64_t ONES = 0x0101010101010101, HIGH = 0x8080808080808080;
  const auto special = [&](std::uint64_t w) {
    const auto has_zero = [&](std::uint64_t v) { return (v - ONES) & ~v & HIGH; };
    return (w & HIGH) | ((w - 0x20 * ONES) & ~w & HIGH) |
           has_zero(w ^ (static_cast<unsigned char>(a) * ONES)) |
           has_zero(w ^ (static_cast<unsigned char>(b) * ONES));
  };
  const std::size_t n = text.size();
  if (n < 8) {
    for (char c : text) {
      const auto u = static_cast<unsigned char>(c);
      if (u < 0x20 || u >= 0x80 || c == a || c == b) return false;
    }
    return true;
  }
  std::uint64_t any = 0;
  std::uint64_t w;
  for (std::size_t i = 0; i + 8 <= n; i += 8) {
    std::memcpy(&w, text.data() + i, 8);
    any |= special(w);
  }
  std::memcpy(&w, text.data() + n - 8, 8);
  return (any | special(w)) == 0;
}

// ASCII without control characters, the same in CP437 and in UTF-8.
inline bool plain_text(std::string_view text) { return plain_text(text, '\0', '\0'); }

// A text field that plain_text found plain, written at out: the whole
// field goes across at once and the text's length counts.
template <std::size_t Width>
char* write_plain_text(char* out, const TextField<Width>& field, std::size_t length) {
  std::memcpy(out, field.data(), Width);
  return out + length;
}

// A number as the cells write it, in decimal with a minus when negative.
[[gnu::always_inline]] inline char* write_decimal(char* out, long value) {
  static constexpr char PAIRS[] =
      "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
      "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
      "8081828384858687888990919293949596979899";
  unsigned long v = static_cast<unsigned long>(value);
  if (value < 0) {
    *out++ = '-';
    v = 0 - v;
  }
  // Every field holds at most five digits; only a record number of a file
  // far beyond any board needs more.
  if (v >= 100000) return std::to_chars(out, out + 24, v).ptr;
  char* const end = out + (v < 10 ? 1 : v < 100 ? 2 : v < 1000 ? 3 : v < 10000 ? 4 : 5);
  char* p = end;
  for (; v >= 100; v /= 100) {
    p -= 2;
    std::memcpy(p, PAIRS + 2 * (v % 100), 2);
  }
  if (v >= 10)
    std::memcpy(p - 2, PAIRS + 2 * v, 2);
  else
    p[-1] = static_cast<char>('0' + v);
  return end;
}

inline char* write_level(char* out, std::optional<std::string_view> name, long value) {
  if (!name) return write_decimal(out, value);
  std::memcpy(out, name->data(), name->size());
  return out + name->size();
}

// The bytes that no field shows, as the hidden_bytes cell writes them.
char* write_hidden_bytes(char* out, const UserRecord& u);

// The value of column C as its cell shows it, before any quoting.
template <Col C>
char* write_value(char* out, const UserRecord& u, std::uint64_t number) {
  if constexpr (text_index(C) >= 0) {
    return write_cp437_as_utf8(out, text_view(text_field<text_index(C)>(u)));
  } else if constexpr (number_index(C) >= 0) {
    return write_decimal(out, NUMBERS[number_index(C)].get(u));
  } else if constexpr (C == RECORD) {
    return write_decimal(out, static_cast<long>(number));
  } else if constexpr (C >= GRAPHICS && C <= CLEAR_SCREEN) {
    *out = (u.option_bits & FLAG_MASKS[C - GRAPHICS]) ? '1' : '0';
    return out + 1;
  } else if constexpr (C == OTHER_OPTIONS) {
    return write_decimal(out, u.option_bits & ~NAMED_OPTIONS);
  } else if constexpr (C == HELP_LEVEL) {
    return write_level(out, help_level_name(u.help_level), u.help_level);
  } else if constexpr (C == PRIVILEGE) {
    return write_level(out, privilege_name(u.privilege), u.privilege);
  } else if constexpr (C == LAST_CALL_ISO) {
    return write_iso_date(std::string_view(u.last_call_date.data(), u.last_call_date.size()), out)
               ? out + ISO_DATE_SIZE
               : out;
  } else {
    static_assert(C == HIDDEN_BYTES);
    return write_hidden_bytes(out, u);
  }
}

// A whole number of a plain row within min to max (min at most 0) into
// *value: one of at most five digits, as an export writes every field,
// without a branch per digit, any other the general way.  A bool and a
// plain long rather than an optional, which the compiler builds on the
// stack and reads back whole for every cell of every row.
[[gnu::always_inline]] inline bool plain_number(std::string_view text, long min, long max,
                                                long* value) {
  if (!text.empty() && text.size() <= 5 && text[0] != '-') {
    unsigned n;
    const bool digits = short_whole_number(text, &n);
    *value = n;
    return digits && n <= max;
  }
  const std::optional<long> n = whole_number(text);
  *value = n.value_or(0);
  return n && *n >= min && *n <= max;
}

// A level of a plain row into *level: its name as an export writes it (in
// any case, a privilege also by its letter), or a number.
bool plain_level(std::string_view text, bool privilege, long* level);

// A plain row read value by value, each of a column known when the
// program is built, into its record.  take is false for a value that is
// not as an export writes it for ASCII texts, finish for texts and hidden
// bytes that are not; row_to_record then tells what is wrong.
class PlainRowBuilder {
 public:
  explicit PlainRowBuilder(PlainRecord* out) : out_(out) { out->user = UserRecord{}; }

  template <Col C>
  bool take(std::string_view text) {
    UserRecord& u = out_->user;
    if constexpr (C == RECORD) {
      out_->record_cell = text;
    } else if constexpr (text_index(C) >= 0) {
      texts_[text_index(C)] = text;
    } else if constexpr (number_index(C) >= 0) {
      static constexpr NumberField FIELD = NUMBERS[number_index(C)];
      long v;
      if (!plain_number(text, FIELD.min(), FIELD.max(), &v)) return false;
      FIELD.set(u, v);
    } else if constexpr (C >= GRAPHICS && C <= CLEAR_SCREEN) {
      if (text.size() != 1 || (text[0] != '0' && text[0] != '1')) return false;
      if (text[0] == '1') u.option_bits |= FLAG_MASKS[C - GRAPHICS];
    } else if constexpr (C == OTHER_OPTIONS) {
      long v;
      if (!plain_number(text, 0, 65535, &v) || (v & NAMED_OPTIONS)) return false;
      u.option_bits |= static_cast<std::uint16_t>(v);
    } else if constexpr (C == HELP_LEVEL || C == PRIVILEGE) {
      long v;
      if (!plain_level(text, C == PRIVILEGE, &v)) return false;
      (C == PRIVILEGE ? u.privilege : u.help_level) = static_cast<std::int16_t>(v);
    } else if constexpr (C == LAST_CALL_ISO) {
      out_->iso_cell = text;
    } else {
      static_assert(C == HIDDEN_BYTES);
      hidden_ = text;
    }
    return true;
  }
  // The same for a number column, or a level, given as a number.
  template <Col C>
  bool take_number(long value) {
    UserRecord& u = out_->user;
    if constexpr (number_index(C) >= 0) {
      static constexpr NumberField FIELD = NUMBERS[number_index(C)];
      if (value < FIELD.min() || value > FIELD.max()) return false;
      FIELD.set(u, value);
    } else if constexpr (C == OTHER_OPTIONS) {
      if (value < 0 || value > 65535 || (value & NAMED_OPTIONS)) return false;
      u.option_bits |= static_cast<std::uint16_t>(value);
    } else {
      static_assert(C == HELP_LEVEL || C == PRIVILEGE);
      if (value < -32768 || value > 32767) return false;
      (C == PRIVILEGE ? u.privilege : u.help_level) = static_cast<std::int16_t>(value);
    }
    return true;
  }
  // The hidden bytes, then the texts before them: false when either is
  // not plain.
  bool finish();

 private:
  PlainRecord* out_;
  std::array<std::string_view, 4> texts_{};
  std::string_view hidden_;
};

// Calls f with every column in order, as a constant it can choose by.
template <typename F>
void for_each_column(F&& f) {
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    (f(std::integral_constant<Col, static_cast<Col>(I)>{}), ...);
  }
  (std::make_index_sequence<COLUMN_COUNT>{});
}

}  // namespace column_detail
