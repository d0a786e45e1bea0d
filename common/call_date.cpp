// SPDX-License-Identifier: MIT
#include "common/call_date.h"

#include <array>

#include "common/text.h"

namespace {

constexpr std::string_view MONTHS[12] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                         "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};

// Positions from..to-1 of the text, stopping at its end.
std::string_view slice(std::string_view text, std::size_t from, std::size_t to) {
  if (from >= text.size()) return {};
  return text.substr(from, to - from);
}

}  // namespace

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
  return up_to_nul(slice(field, from, to));
}

// The three letters of each month, upper case, as one number.
constexpr std::uint32_t letters_of(const char* three) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(three[0])) << 16 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(three[1])) << 8 |
         static_cast<unsigned char>(three[2]);
}

// The month of each pair of second and third letters, in either case (a
// letter's low five bits are the same in both), 0 for a pair of none: the
// twelve pairs differ, so one look-up finds the only month a text can be.
constexpr auto MONTH_OF_PAIR = [] {
  std::array<std::uint8_t, 32 * 32> month_of{};
  for (int m = 0; m < 12; ++m)
    month_of[(MONTHS[m][1] & 31) * 32 + (MONTHS[m][2] & 31)] = static_cast<std::uint8_t>(m + 1);
  return month_of;
}();
constexpr auto MONTH_LETTERS = [] {
  std::array<std::uint32_t, 13> letters{};  // 0 for no month: no three bytes match it
  for (int m = 0; m < 12; ++m)
    letters[static_cast<std::size_t>(m + 1)] = letters_of(MONTHS[m].data());
  return letters;
}();

// 1 to 12 for the abbreviation "Jan" to "Dec" at three in any case, 0 for
// anything else.  ASCII letters only: the abbreviations are plain ASCII,
// and the locale must not decide whether a CP437 byte matches one.  This
// runs once per record.
std::int16_t month_at(const char* three) {
  const int month = MONTH_OF_PAIR[static_cast<std::size_t>((three[1] & 31) * 32 + (three[2] & 31))];
  // Clearing bit 5 makes a lower-case letter upper case, and makes no
  // other byte an upper-case letter.
  const bool named = (letters_of(three) & 0xDFDFDF) ==
                     MONTH_LETTERS[static_cast<std::size_t>(month)];
  return static_cast<std::int16_t>(named && month != 0 ? month : 0);
}

// The same for a piece of the date, a piece cut short naming none.
std::int16_t month_number(std::string_view mon) {
  return mon.size() == 3 ? month_at(mon.data()) : 0;
}

// The form the BBS writes, "DD Mon YY" with no NUL among its nine bytes:
// nearly every date of a board, and read here at once.  Both readings of a
// date agree on such a text.  Tested all at once, without a branch per byte.
bool written_form(std::string_view text) {
  if (text.size() < 9) return false;
  const char* t = text.data();
  auto digit = [](char c) {
    return static_cast<unsigned>(static_cast<unsigned char>(c - '0') < 10);
  };
  auto byte = [](char c) { return static_cast<unsigned>(c != '\0'); };
  return (digit(t[0]) & digit(t[1]) & digit(t[7]) & digit(t[8]) & byte(t[2]) & byte(t[3]) &
          byte(t[4]) & byte(t[5]) & byte(t[6])) != 0;
}

CallDate read_written_form(std::string_view text) {
  const char* t = text.data();
  return {static_cast<std::int16_t>((t[0] - '0') * 10 + (t[1] - '0')), month_at(t + 3),
          static_cast<std::int16_t>((t[7] - '0') * 10 + (t[8] - '0'))};
}

}  // namespace

CallDate parse_call_date(std::string_view text) {
  if (written_form(text)) return read_written_form(text);
  // Only positions 0 to 8 are read, so the search for the end stops there.
  text = up_to_nul(text.substr(0, 9));
  CallDate date;
  date.day = read_date_number(slice(text, 0, 2));
  date.month = month_number(slice(text, 3, 6));
  date.year = read_date_number(slice(text, 7, 9));
  return date;
}

CallDate parse_call_date_by_piece(std::string_view field) {
  if (written_form(field)) return read_written_form(field);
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

bool is_leap_year(int years_since_1970) { return (years_since_1970 + 2) % 4 == 0; }

int days_in_month(int month, int years_since_1970) {
  static constexpr int DAYS[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && is_leap_year(years_since_1970) ? 29 : DAYS[month - 1];
}

std::int32_t call_day_number(const CallDate& date) {
  if (date.day == 0 && date.month == 0 && date.year == 0) return -1;
  std::int32_t y = years_since_1970(date.year);
  int month = date.month >= 0 && date.month <= 12 ? date.month : 0;
  // The leap days of the years before, (y + 1) / 4 of them from 1970 on,
  // and this year's once its February is over.
  std::int32_t leap = (y + 1) / 4 + (month > 2 && is_leap_year(y) ? 1 : 0);
  return y * 365 + leap + CUMULATIVE_DAYS[month] + date.day - 1;
}

std::int32_t days_since_call(std::string_view last_call_date, std::int32_t today) {
  return today - call_day_number(parse_call_date(last_call_date));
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
