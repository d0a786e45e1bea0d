#include "common/call_date.h"

#include <cctype>

namespace {

constexpr std::string_view MONTHS[12] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                         "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};

// Positions from..to-1 of the text, stopping at its end.
std::string_view slice(std::string_view text, std::size_t from, std::size_t to) {
  if (from >= text.size()) return {};
  return text.substr(from, to - from);
}

}  // namespace

long read_decimal(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  long value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    if (value < 100000000000L) value = value * 10 + (text[i] - '0');
  }
  return negative ? -value : value;
}

CallDate parse_call_date(std::string_view text) {
  std::size_t nul = text.find('\0');
  if (nul != std::string_view::npos) text = text.substr(0, nul);
  CallDate date;
  date.day = static_cast<std::int16_t>(read_decimal(slice(text, 0, 2)));
  date.year = static_cast<std::int16_t>(read_decimal(slice(text, 7, 9)));
  std::string_view mon = slice(text, 3, 6);
  if (mon.size() == 3) {
    for (int m = 0; m < 12; ++m) {
      bool same = true;
      for (int k = 0; k < 3; ++k) {
        if (std::toupper(static_cast<unsigned char>(mon[k])) != MONTHS[m][k]) same = false;
      }
      if (same) {
        date.month = static_cast<std::int16_t>(m + 1);
        break;
      }
    }
  }
  return date;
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
