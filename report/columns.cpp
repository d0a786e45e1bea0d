// SPDX-License-Identifier: MIT
#include "report/columns.h"

#include "report/column_layout.h"

#include <algorithm>
#include <charconv>
#include <cstring>

#include "common/code_page_437.h"
#include "common/vocabulary.h"
#include "report/user_file_view.h"

namespace rl = record_layout;

const std::array<Column, COLUMN_COUNT> COLUMNS = {{
    {"record", CellKind::Shown},          {"name", CellKind::Text},
    {"address", CellKind::Text},          {"password", CellKind::Text},
    {"times_called", CellKind::Number},   {"help_level", CellKind::Level},
    {"tabs_sent", CellKind::Number},      {"last_msg_area", CellKind::Number},
    {"graphics", CellKind::Flag},         {"more", CellKind::Flag},
    {"lore", CellKind::Flag},             {"clear_screen", CellKind::Flag},
    {"other_option_bits", CellKind::Number}, {"privilege", CellKind::Level},
    {"last_call_date", CellKind::Text},   {"last_call_iso", CellKind::Shown},
    {"time_today", CellKind::Number},     {"status_flags", CellKind::Number},
    {"upload_kb", CellKind::Number},      {"download_kb", CellKind::Number},
    {"download_today_kb", CellKind::Number}, {"last_file_area", CellKind::Number},
    {"screen_width", CellKind::Number},   {"screen_height", CellKind::Number},
    {"credit_cents", CellKind::Number},   {"debit_cents", CellKind::Number},
    {"hidden_bytes", CellKind::Hex},
}};

using namespace column_detail;

namespace {

char* write_hex(char* out, const unsigned char* bytes, std::size_t n) {
  static constexpr char DIGITS[] = "0123456789abcdef";
  // Leading zero bytes are left out: the group is read back aligned to the
  // end of its field, with zeros in front.
  std::size_t i = 0;
  for (std::uint64_t word; i + 8 <= n; i += 8) {
    std::memcpy(&word, bytes + i, 8);
    if (word != 0) break;
  }
  while (i < n && bytes[i] == 0) ++i;
  for (; i < n; ++i) {
    *out++ = DIGITS[bytes[i] >> 4];
    *out++ = DIGITS[bytes[i] & 15];
  }
  return out;
}

// Six groups: the two reserved fields, then for each text the bytes after
// its NUL, "-" for a text without one.  Each group ends where its field
// ends, so a text edited shorter or longer keeps them in their places.
char* write_hidden_bytes(char* out, const unsigned char* r) {
  out = write_hex(out, r + rl::RESERVED1, rl::RESERVED1_WIDTH);
  *out++ = '|';
  out = write_hex(out, r + rl::RESERVED2, rl::RESERVED2_WIDTH);
  for (const TextSpot& t : TEXTS) {
    *out++ = '|';
    std::size_t len = text_length(r + t.offset, t.width);
    if (len == t.width) *out++ = '-';
    else out = write_hex(out, r + t.offset + len + 1, t.width - len - 1);
  }
  return out;
}

char* write_decimal(char* out, long value) { return std::to_chars(out, out + 24, value).ptr; }

char* write_level(char* out, std::optional<std::string_view> name, long value) {
  if (!name) return write_decimal(out, value);
  return std::copy(name->begin(), name->end(), out);
}

const TextSpot* text_spot(std::size_t column) {
  for (const TextSpot& t : TEXTS)
    if (t.column == column) return &t;
  return nullptr;
}

const NumberSpot* number_spot(std::size_t column) {
  for (const NumberSpot& n : NUMBERS)
    if (n.column == column) return &n;
  return nullptr;
}

}  // namespace

char* write_cell(char* out, const unsigned char* r, std::uint64_t number, std::size_t column) {
  static const auto TEXT_OF = [] {
    std::array<const TextSpot*, COLUMN_COUNT> table{};
    for (std::size_t c = 0; c < COLUMN_COUNT; ++c) table[c] = text_spot(c);
    return table;
  }();
  static const auto NUMBER_OF = [] {
    std::array<const NumberSpot*, COLUMN_COUNT> table{};
    for (std::size_t c = 0; c < COLUMN_COUNT; ++c) table[c] = number_spot(c);
    return table;
  }();
  if (const TextSpot* t = TEXT_OF[column]) {
    return write_cp437_as_utf8(out, std::string_view(reinterpret_cast<const char*>(r + t->offset),
                                                     text_length(r + t->offset, t->width)));
  }
  if (const NumberSpot* n = NUMBER_OF[column]) return write_decimal(out, get_number(r, n->offset, n->width, n->min < 0));
  const auto options = [r] { return get_number(r, rl::OPTION_BITS, 2, false); };
  switch (column) {
    case RECORD: return write_decimal(out, static_cast<long>(number));
    case GRAPHICS:
    case MORE:
    case LORE:
    case CLEAR_SCREEN:
      *out = (options() & FLAG_MASKS[column - GRAPHICS]) ? '1' : '0';
      return out + 1;
    case OTHER_OPTIONS: return write_decimal(out, options() & ~NAMED_OPTIONS);
    case HELP_LEVEL: {
      long help = get_number(r, rl::HELP_LEVEL, 2, true);
      return write_level(out, help_level_name(static_cast<int>(help)), help);
    }
    case PRIVILEGE: {
      long privilege = get_number(r, rl::PRIVILEGE, 2, true);
      return write_level(out, privilege_name(static_cast<int>(privilege)), privilege);
    }
    case LAST_CALL_ISO: {
      const std::string iso =
          iso_date(std::string_view(reinterpret_cast<const char*>(r + rl::LAST_CALL_DATE), rl::LAST_CALL_DATE_WIDTH));
      return std::copy(iso.begin(), iso.end(), out);
    }
    case HIDDEN_BYTES: return write_hidden_bytes(out, r);
    default: return out;
  }
}

namespace {

// A text field as a CSV cell.  Only ASCII decides the quoting, and CP437
// turns into UTF-8 keeping every ASCII byte as it is, so the record's own
// bytes tell whether quotes are needed.
char* write_csv_text(char* out, const unsigned char* r, const TextSpot& t) {
  const char* text = reinterpret_cast<const char*>(r + t.offset);
  const std::size_t length = text_length(r + t.offset, t.width);
  const std::string_view cp437(text, length);
  static constexpr auto QUOTED_FOR = [] {
    std::array<bool, 256> quoted_for{};
    for (unsigned char c : {',', '"', '\r', '\n'}) quoted_for[c] = true;
    return quoted_for;
  }();
  bool quoted = length > 0 && (text[0] == ' ' || text[length - 1] == ' ');
  for (std::size_t i = 0; i < length; ++i) quoted |= QUOTED_FOR[static_cast<unsigned char>(text[i])];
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

char* write_number_cell(char* out, const unsigned char* r, const NumberSpot& n) {
  out = write_decimal(out, get_number(r, n.offset, n.width, n.min < 0));
  *out = ',';
  return out + 1;
}

}  // namespace

// Cell by cell in column order, without going through write_cell: the
// export of a whole board spends its time here.
char* write_csv_row(char* out, const unsigned char* r, std::uint64_t number) {
  static_assert(NAME == 1 && PASSWORD == 3 && TIMES_CALLED == 4 && LAST_CALL_DATE == 14);
  static_assert([] {
    for (std::size_t i = 3; i < std::size(NUMBERS); ++i)
      if (NUMBERS[i].column != TIME_TODAY + i - 3) return false;
    return NUMBERS[0].column == TIMES_CALLED && NUMBERS[1].column == TABS_SENT && NUMBERS[2].column == LAST_MSG_AREA &&
           std::size(NUMBERS) - 3 + TIME_TODAY == HIDDEN_BYTES;
  }());
  out = write_decimal(out, static_cast<long>(number));
  for (std::size_t t = 0; t < 3; ++t) {
    *out++ = ',';
    out = write_csv_text(out, r, TEXTS[t]);
  }
  *out++ = ',';
  out = write_number_cell(out, r, NUMBERS[0]);
  out = write_cell(out, r, number, HELP_LEVEL);
  *out++ = ',';
  out = write_number_cell(out, r, NUMBERS[1]);
  out = write_number_cell(out, r, NUMBERS[2]);
  const long options = get_number(r, rl::OPTION_BITS, 2, false);
  for (std::uint16_t mask : FLAG_MASKS) {
    *out++ = (options & mask) ? '1' : '0';
    *out++ = ',';
  }
  out = write_decimal(out, options & ~NAMED_OPTIONS);
  *out++ = ',';
  out = write_cell(out, r, number, PRIVILEGE);
  *out++ = ',';
  out = write_csv_text(out, r, TEXTS[3]);
  *out++ = ',';
  out = write_cell(out, r, number, LAST_CALL_ISO);
  *out++ = ',';
  for (std::size_t i = 3; i < std::size(NUMBERS); ++i) out = write_number_cell(out, r, NUMBERS[i]);
  return write_hidden_bytes(out, r);
}

void append_cell(std::string& out, const unsigned char* r, std::uint64_t number, std::size_t column) {
  char cell[MAX_CELL_BYTES];
  out.append(cell, write_cell(cell, r, number, column));
}

void fill_record_cells(const unsigned char* r, std::uint64_t number, RecordCells& cells) {
  for (std::size_t c = 0; c < COLUMN_COUNT; ++c) {
    cells[c].clear();
    append_cell(cells[c], r, number, c);
  }
}

std::optional<std::size_t> column_index(std::string_view name) {
  for (std::size_t i = 0; i < COLUMN_COUNT; ++i)
    if (COLUMNS[i].name == name) return i;
  return std::nullopt;
}
