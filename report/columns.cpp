// SPDX-License-Identifier: MIT
#include "report/columns.h"

#include "report/column_layout.h"

#include <algorithm>

using namespace column_detail;

namespace {

// Whether n bytes are all zero, as nearly all that no field shows are;
// eight at a time, the last eight overlapping those before them.
bool all_zero(const unsigned char* bytes, std::size_t n) {
  std::uint64_t any = 0, word;
  if (n < 8) {
    for (std::size_t i = 0; i < n; ++i) any |= bytes[i];
    return any == 0;
  }
  for (std::size_t i = 0; i + 8 <= n; i += 8) {
    std::memcpy(&word, bytes + i, 8);
    any |= word;
  }
  std::memcpy(&word, bytes + n - 8, 8);
  return (any | word) == 0;
}

// The two hex digits of every byte.
constexpr auto HEX_PAIRS = [] {
  constexpr char DIGITS[] = "0123456789abcdef";
  std::array<char, 512> pairs{};
  for (std::size_t b = 0; b < 256; ++b) {
    pairs[2 * b] = DIGITS[b >> 4];
    pairs[2 * b + 1] = DIGITS[b & 15];
  }
  return pairs;
}();

char* write_hex(char* out, const unsigned char* bytes, std::size_t n) {
  if (all_zero(bytes, n)) return out;
  // Leading zero bytes are left out: the group is read back aligned to the
  // end of its field, with zeros in front.
  std::size_t i = 0;
  for (std::uint64_t word; i + 8 <= n; i += 8) {
    std::memcpy(&word, bytes + i, 8);
    if (word != 0) break;
  }
  while (i < n && bytes[i] == 0) ++i;
  for (; i < n; ++i) {
    std::memcpy(out, HEX_PAIRS.data() + 2 * bytes[i], 2);
    out += 2;
  }
  return out;
}

// The bytes after a text's NUL, "-" for a text without one.
template <std::size_t Width>
char* write_tail(char* out, const TextField<Width>& field) {
  const std::uint64_t nonzero = nonzero_bytes(field);
  const auto length = static_cast<std::size_t>(std::countr_one(nonzero));
  if (length == Width) {
    *out = '-';
    return out + 1;
  }
  // Nothing but NULs after the text, as in nearly every record.
  if ((nonzero >> length) == 0) return out;
  return write_hex(out, reinterpret_cast<const unsigned char*>(field.data()) + length + 1,
                   Width - length - 1);
}

}  // namespace

// Six groups: the two reserved fields, then for each text the bytes after
// its NUL.  Each group ends where its field ends, so a text edited shorter
// or longer keeps them in their places.
char* column_detail::write_hidden_bytes(char* out, const UserRecord& u) {
  out = write_hex(out, u.reserved1.data(), u.reserved1.size());
  *out++ = '|';
  out = write_hex(out, u.reserved2.data(), u.reserved2.size());
  *out++ = '|';
  out = write_tail(out, u.name);
  *out++ = '|';
  out = write_tail(out, u.address);
  *out++ = '|';
  out = write_tail(out, u.password);
  *out++ = '|';
  return write_tail(out, u.last_call_date);
}

char* write_cell(char* out, const UserRecord& u, std::uint64_t number, std::size_t column) {
  using Writer = char* (*)(char*, const UserRecord&, std::uint64_t);
  static constexpr auto WRITERS = []<std::size_t... I>(std::index_sequence<I...>) {
    return std::array<Writer, COLUMN_COUNT>{&write_value<static_cast<Col>(I)>...};
  }
  (std::make_index_sequence<COLUMN_COUNT>{});
  return WRITERS[column](out, u, number);
}

namespace {

// Whether column C shows a and b alike because the fields it shows are
// the same: true only then, so that a false means the cells must be
// written to tell.
template <Col C>
bool same_value(const UserRecord& a, const UserRecord& b) {
  if constexpr (text_index(C) >= 0) {
    return text_view(text_field<text_index(C)>(a)) == text_view(text_field<text_index(C)>(b));
  } else if constexpr (number_index(C) >= 0) {
    return NUMBERS[number_index(C)].get(a) == NUMBERS[number_index(C)].get(b);
  } else if constexpr (C == RECORD) {
    return true;  // the place in the file, not a field
  } else if constexpr (C >= GRAPHICS && C <= CLEAR_SCREEN) {
    return ((a.option_bits ^ b.option_bits) & FLAG_MASKS[C - GRAPHICS]) == 0;
  } else if constexpr (C == OTHER_OPTIONS) {
    return ((a.option_bits ^ b.option_bits) & ~NAMED_OPTIONS) == 0;
  } else if constexpr (C == HELP_LEVEL) {
    return a.help_level == b.help_level;
  } else if constexpr (C == PRIVILEGE) {
    return a.privilege == b.privilege;
  } else if constexpr (C == LAST_CALL_ISO) {
    return a.last_call_date == b.last_call_date;
  } else {
    static_assert(C == HIDDEN_BYTES);
    return a.reserved1 == b.reserved1 && a.reserved2 == b.reserved2 && a.name == b.name &&
           a.address == b.address && a.password == b.password &&
           a.last_call_date == b.last_call_date;
  }
}

}  // namespace

bool same_fields_shown(const UserRecord& a, const UserRecord& b, std::size_t column) {
  using Test = bool (*)(const UserRecord&, const UserRecord&);
  static constexpr auto TESTS = []<std::size_t... I>(std::index_sequence<I...>) {
    return std::array<Test, COLUMN_COUNT>{&same_value<static_cast<Col>(I)>...};
  }
  (std::make_index_sequence<COLUMN_COUNT>{});
  return TESTS[column](a, b);
}

namespace {

// A text field as a CSV cell.  Only ASCII decides the quoting, and CP437
// turns into UTF-8 keeping every ASCII byte as it is, so the record's own
// bytes tell whether quotes are needed.
template <std::size_t Width>
char* write_csv_text(char* out, const TextField<Width>& field) {
  const std::string_view cp437 = text_view(field);
  const std::size_t length = cp437.size();
  if (plain_text(cp437, ',', '"') && (length == 0 || (cp437.front() != ' ' && cp437.back() != ' ')))
    return write_plain_text(out, field, length);
  static constexpr auto QUOTED_FOR = [] {
    std::array<bool, 256> quoted_for{};
    for (unsigned char c : {',', '"', '\r', '\n'}) quoted_for[c] = true;
    return quoted_for;
  }();
  bool quoted = length > 0 && (cp437[0] == ' ' || cp437[length - 1] == ' ');
  for (char c : cp437) quoted |= QUOTED_FOR[static_cast<unsigned char>(c)];
  if (!quoted) return write_cp437_as_utf8(out, cp437);
  *out++ = '"';
  for (std::size_t from = 0; from <= length;) {
    std::size_t quote = cp437.find('"', from);
    if (quote == std::string_view::npos) quote = length;
    out = write_cp437_as_utf8(out, cp437.substr(from, quote - from));
    if (quote < length) {
      *out++ = '"';
      *out++ = '"';
    }
    from = quote + 1;
  }
  *out++ = '"';
  return out;
}

}  // namespace

// The export of a whole board spends its time here.  Only a text can
// need quotes: no other cell holds a comma, a quote, a line break or a
// blank at either end.
char* write_csv_row(char* out, const UserRecord& u, std::uint64_t number) {
  for_each_column([&](auto column) {
    constexpr Col C = decltype(column)::value;
    if constexpr (C != RECORD) *out++ = ',';
    if constexpr (text_index(C) >= 0)
      out = write_csv_text(out, text_field<text_index(C)>(u));
    else
      out = write_value<C>(out, u, number);
  });
  return out;
}

void fill_record_cells(const UserRecord& u, std::uint64_t number, RecordCells& cells) {
  char cell[MAX_CELL_BYTES];
  for (std::size_t c = 0; c < COLUMN_COUNT; ++c)
    cells[c].assign(cell, write_cell(cell, u, number, c));
}

std::optional<std::size_t> column_index(std::string_view name) {
  for (std::size_t i = 0; i < COLUMN_COUNT; ++i)
    if (COLUMNS[i].name == name) return i;
  return std::nullopt;
}
