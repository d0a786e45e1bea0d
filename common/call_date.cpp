// SPDX-License-Identifier: MIT
#include "common/call_date.h"

#include "common/command_line.h"

namespace {

constexpr std::string_view MONTHS[12] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                         "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};

constexpr std::uint32_t month_key(std::string_view m) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(m[0])) << 16 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(m[1])) << 8 |
         static_cast<unsigned char>(m[2]);
}

constexpr std::uint32_t MONTH_KEYS[12] = {
    month_key(MONTHS[0]), month_key(MONTHS[1]), month_key(MONTHS[2]),  month_key(MONTHS[3]),
    month_key(MONTHS[4]), month_key(MONTHS[5]), month_key(MONTHS[6]),  month_key(MONTHS[7]),
    month_key(MONTHS[8]), month_key(MONTHS[9]), month_key(MONTHS[10]), month_key(MONTHS[11])};

// Positions from..to-1 of the text, stopping at its end.
std::string_view slice(std::string_view text, std::size_t from, std::size_t to) {
  if (from >= text.size()) return {};
  return text.substr(from, to - from);
}

}  // namespace

namespace {

// Blanks and tabs, then an optional sign; returns where the digits start.
std::size_t skip_to_digits(std::string_view text, bool* negative) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  *negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    *negative = text[i] == '-';
    ++i;
  }
  return i;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

long read_decimal(std::string_view text) {
  bool negative = false;
  long value = 0;
  for (std::size_t i = skip_to_digits(text, &negative); i < text.size() && is_digit(text[i]); ++i) {
    if (value < 100000000000L) value = value * 10 + (text[i] - '0');
  }
  return negative ? -value : value;
}

std::uint16_t read_decimal_low16(std::string_view text) {
  bool negative = false;
  // Arithmetic modulo 65536 keeps exactly the low 16 bits.
  std::uint16_t value = 0;
  for (std::size_t i = skip_to_digits(text, &negative); i < text.size() && is_digit(text[i]); ++i) {
    value = static_cast<std::uint16_t>(value * 10u + static_cast<unsigned>(text[i] - '0'));
  }
  return negative ? static_cast<std::uint16_t>(0u - value) : value;
}

namespace {

// A number field of the date.  Two digits, the form the BBS writes, are
// read directly, as this runs for every record of a pass; anything else is
// read the general way.
std::int16_t read_date_number(std::string_view field) {
  if (field.size() == 2 && field[0] >= '0' && field[0] <= '9' && field[1] >= '0' && field[1] <= '9')
    return static_cast<std::int16_t>((field[0] - '0') * 10 + (field[1] - '0'));
  return static_cast<std::int16_t>(read_decimal(field));
}

// Positions from..to-1 of the field, ending early at a NUL inside them.
// Unlike slice, a NUL before `from` does not make the piece empty.
std::string_view piece(std::string_view field, std::size_t from, std::size_t to) {
  std::string_view positions = slice(field, from, to);
  // A loop, not find: the pieces are two or three bytes long and read for
  // every record of the file.
  std::size_t n = 0;
  while (n < positions.size() && positions[n] != '\0') ++n;
  return positions.substr(0, n);
}

// 1 to 12 for the abbreviation "Jan" to "Dec" in any case, 0 for anything
// else, a piece cut short included.
std::int16_t month_number(std::string_view mon) {
  if (mon.size() != 3) return 0;
  // Folded once, ASCII letters only: the abbreviations are plain ASCII, and
  // the locale must not decide whether a CP437 byte matches one.  The
  // three letters are compared as one number; this runs once per record.
  std::uint32_t key = 0;
  for (char c : mon) key = key << 8 | static_cast<unsigned char>(fold_upper(c));
  // All twelve are compared, without an early exit: months arrive in no
  // order, and a mispredicted exit costs more than the comparisons.
  int month = 0;
  for (int m = 0; m < 12; ++m) month = MONTH_KEYS[m] == key ? m + 1 : month;
  return static_cast<std::int16_t>(month);
}

}  // namespace

CallDate parse_call_date(std::string_view text) {
  // Only positions 0 to 8 are read, so the search for the end stops there.
  std::size_t end = 0;
  while (end < text.size() && end < 9 && text[end] != '\0') ++end;
  text = text.substr(0, end);
  CallDate date;
  date.day = read_date_number(slice(text, 0, 2));
  date.month = month_number(slice(text, 3, 6));
  date.year = read_date_number(slice(text, 7, 9));
  return date;
}

CallDate parse_call_date_by_piece(std::string_view field) {
  const std::int16_t day = read_date_number(piece(field, 0, 2));
  const std::int16_t month = month_number(piece(field, 3, 6));
  const std::int16_t year = read_date_number(piece(field, 7, 9));
  return {day, month, year};
}

int years_since_1970(int two_digit_year) {
  if (two_digit_year >= 0 && two_digit_year < 70) return two_digit_year + 30;
  int y = two_digit_year - 70;
  return y < 0 ? 0 : y;
}

std::int32_t call_day_number(const CallDate& date) {
  if (date.day == 0 && date.month == 0 && date.year == 0) return -1;
  std::int32_t y = years_since_1970(date.year);
  int month = date.month >= 0 && date.month <= 12 ? date.month : 0;
  std::int32_t c = CUMULATIVE_DAYS[month];
  std::int32_t leap = (y + 1 + (c > 58 ? 1 : 0)) / 4;
  return y * 365 + leap + c + date.day - 1;
}

std::int32_t local_day_number(std::time_t now, long utc_offset_seconds) {
  long long local = static_cast<long long>(now) + utc_offset_seconds;
  // Floor division, so that a moment before 1970 still lands on its own day.
  long long day = local / 86400;
  if (local % 86400 < 0) --day;
  return static_cast<std::int32_t>(day);
}

std::int32_t compute_today() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  // tm_gmtoff already holds the zone's offset with daylight saving applied,
  // which is exactly the correction the day count needs.
  if (localtime_r(&now, &local) == nullptr) return local_day_number(now, 0);
  return local_day_number(now, local.tm_gmtoff);
}
