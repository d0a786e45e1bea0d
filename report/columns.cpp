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
  for (std::size_t i = 0; i < n; ++i) {
    out.push_back(DIGITS[bytes[i] >> 4]);
    out.push_back(DIGITS[bytes[i] & 15]);
  }
}

// Reserved bytes, then for each text the bytes from its end (its NUL) to the
// end of its field: an empty group says the text has no NUL at all.
std::string hidden_bytes(const unsigned char* r) {
  std::string out;
  append_hex(out, r + rl::RESERVED1, rl::RESERVED1_WIDTH);
  out.push_back('|');
  append_hex(out, r + rl::RESERVED2, rl::RESERVED2_WIDTH);
  for (const TextSpot& t : TEXTS) {
    out.push_back('|');
    std::size_t len = text_length(r + t.offset, t.width);
    append_hex(out, r + t.offset + len, t.width - len);
  }
  return out;
}

std::string level_cell(std::optional<std::string_view> name, long value) {
  return name ? std::string(*name) : std::to_string(value);
}

}  // namespace

std::array<std::string, COLUMN_COUNT> record_cells(const unsigned char* r, std::uint64_t number) {
  std::array<std::string, COLUMN_COUNT> cells;
  cells[RECORD] = std::to_string(number);
  for (const TextSpot& t : TEXTS) {
    cells[t.column] = cp437_to_utf8(std::string_view(reinterpret_cast<const char*>(r + t.offset),
                                                     text_length(r + t.offset, t.width)));
  }
  for (const NumberSpot& n : NUMBERS) cells[n.column] = std::to_string(get_number(r, n.offset, n.width, n.min < 0));
  long options = get_number(r, rl::OPTION_BITS, 2, false);
  for (int i = 0; i < 4; ++i) cells[GRAPHICS + i].assign(1, (options & FLAG_MASKS[i]) ? '1' : '0');
  cells[OTHER_OPTIONS] = std::to_string(options & ~NAMED_OPTIONS);
  long help = get_number(r, rl::HELP_LEVEL, 2, true);
  cells[HELP_LEVEL] = level_cell(help_level_name(static_cast<int>(help)), help);
  long privilege = get_number(r, rl::PRIVILEGE, 2, true);
  cells[PRIVILEGE] = level_cell(privilege_name(static_cast<int>(privilege)), privilege);
  cells[LAST_CALL_ISO] = iso_date(std::string_view(reinterpret_cast<const char*>(r + rl::LAST_CALL_DATE),
                                                   rl::LAST_CALL_DATE_WIDTH));
  cells[HIDDEN_BYTES] = hidden_bytes(r);
  return cells;
}

std::optional<std::size_t> column_index(std::string_view name) {
  for (std::size_t i = 0; i < COLUMN_COUNT; ++i)
    if (COLUMNS[i].name == name) return i;
  return std::nullopt;
}
