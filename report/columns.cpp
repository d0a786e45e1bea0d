#include "report/columns.h"

#include "report/column_layout.h"

#include <charconv>
#include <cstring>

#include "common/code_page_437.h"
#include "common/vocabulary.h"
#include "report/user_file_image.h"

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

void append_hex(std::string& out, const unsigned char* bytes, std::size_t n) {
  static constexpr char DIGITS[] = "0123456789abcdef";
  // Leading zero bytes are left out: the group is read back aligned to the
  // end of its field, with zeros in front.
  std::size_t i = 0;
  while (i < n && bytes[i] == 0) ++i;
  for (; i < n; ++i) {
    out.push_back(DIGITS[bytes[i] >> 4]);
    out.push_back(DIGITS[bytes[i] & 15]);
  }
}

// Six groups: the two reserved fields, then for each text the bytes after
// its NUL, "-" for a text without one.  Each group ends where its field
// ends, so a text edited shorter or longer keeps them in their places.
void append_hidden_bytes(std::string& out, const unsigned char* r) {
  append_hex(out, r + rl::RESERVED1, rl::RESERVED1_WIDTH);
  out.push_back('|');
  append_hex(out, r + rl::RESERVED2, rl::RESERVED2_WIDTH);
  for (const TextSpot& t : TEXTS) {
    out.push_back('|');
    std::size_t len = text_length(r + t.offset, t.width);
    if (len == t.width) out.push_back('-');
    else append_hex(out, r + t.offset + len + 1, t.width - len - 1);
  }
}

void append_decimal(std::string& out, long value) {
  char digits[24];
  auto [end, ec] = std::to_chars(digits, digits + sizeof digits, value);
  out.append(digits, end);
}

void append_level(std::string& out, std::optional<std::string_view> name, long value) {
  if (name) out.append(*name);
  else append_decimal(out, value);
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

void append_cell(std::string& out, const unsigned char* r, std::uint64_t number, std::size_t column) {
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
    append_cp437_as_utf8(out, std::string_view(reinterpret_cast<const char*>(r + t->offset),
                                               text_length(r + t->offset, t->width)));
    return;
  }
  if (const NumberSpot* n = NUMBER_OF[column]) return append_decimal(out, get_number(r, n->offset, n->width, n->min < 0));
  const auto options = [r] { return get_number(r, rl::OPTION_BITS, 2, false); };
  switch (column) {
    case RECORD: return append_decimal(out, static_cast<long>(number));
    case GRAPHICS:
    case MORE:
    case LORE:
    case CLEAR_SCREEN: return out.push_back((options() & FLAG_MASKS[column - GRAPHICS]) ? '1' : '0');
    case OTHER_OPTIONS: return append_decimal(out, options() & ~NAMED_OPTIONS);
    case HELP_LEVEL: {
      long help = get_number(r, rl::HELP_LEVEL, 2, true);
      return append_level(out, help_level_name(static_cast<int>(help)), help);
    }
    case PRIVILEGE: {
      long privilege = get_number(r, rl::PRIVILEGE, 2, true);
      return append_level(out, privilege_name(static_cast<int>(privilege)), privilege);
    }
    case LAST_CALL_ISO:
      out += iso_date(std::string_view(reinterpret_cast<const char*>(r + rl::LAST_CALL_DATE), rl::LAST_CALL_DATE_WIDTH));
      return;
    case HIDDEN_BYTES: return append_hidden_bytes(out, r);
    default: return;
  }
}

void fill_record_cells(const unsigned char* r, std::uint64_t number, RecordCells& cells) {
  for (std::size_t c = 0; c < COLUMN_COUNT; ++c) {
    cells[c].clear();
    append_cell(cells[c], r, number, c);
  }
}

RecordCells record_cells(const unsigned char* r, std::uint64_t number) {
  RecordCells cells;
  fill_record_cells(r, number, cells);
  return cells;
}

std::optional<std::size_t> column_index(std::string_view name) {
  for (std::size_t i = 0; i < COLUMN_COUNT; ++i)
    if (COLUMNS[i].name == name) return i;
  return std::nullopt;
}
