// SPDX-License-Identifier: MIT
// The last-call date as the programs read it: "DD Mon YY..." at fixed
// positions of the last_call_date text.
#pragma once

#include <cstdint>
#include <ctime>
#include <string_view>

struct CallDate {
  std::int16_t day = 0;
  std::int16_t month = 0;  // 1 to 12, 0 when no month abbreviation matches
  std::int16_t year = 0;   // the two-digit year as written

  bool operator==(const CallDate&) const = default;
};

// The text ends at its first NUL; positions at or beyond it count as empty.
CallDate parse_call_date(std::string_view last_call_date);

// The sorter's reading of the whole 20-byte field: each piece from its own
// positions (day 0-1, month 3-5, year 7-8), each ending at a NUL inside
// them, so a NUL early in the text does not empty the pieces after it.
CallDate parse_call_date_by_piece(std::string_view last_call_date_field);

// The BBS writes the year in two digits.  00 to 69 are 2000 to 2069 and
// 70 to 99 are 1970 to 1999; the result counts years from 1970, and is never
// negative for a two-digit year.  (Counting every year below 70 as 1970
// would make every caller since 2000 look decades overdue.)
int years_since_1970(int two_digit_year);

// The calendar of the years a two-digit year names, 1970 to 2069, counted
// from 1970 as years_since_1970 gives them: every fourth year is a leap
// year, 2000 included, so no century rule is needed.
bool is_leap_year(int years_since_1970);
// The days of month 1 to 12 in that year.
int days_in_month(int month, int years_since_1970);

// Whole days since 1 January 1970 of a parsed date; an empty date (day 0,
// month 0, year 0) gives -1, so a user who never called is the oldest.
std::int32_t call_day_number(const CallDate& date);

// Whole days from the last call written in a last_call_date text to day
// `today` (local_day_number's count), as the retention test counts them:
// negative for a call dated after today, and today + 1 for a user who never
// called (day -1), older than every caller.
std::int32_t days_since_call(std::string_view last_call_date, std::int32_t today);

inline constexpr int CUMULATIVE_DAYS[13] = {0,   0,   31,  59,  90,  120, 151,
                                            181, 212, 243, 273, 304, 334};

// Today's day number: whole days from 1 January 1970 to the local date at
// calendar time `now`, the count call_day_number gives for a last call made
// that day, in a zone `utc_offset_seconds` east of UTC at that moment
// (daylight saving included).
std::int32_t local_day_number(std::time_t now, long utc_offset_seconds);

// The same from the system clock and the local time zone.
std::int32_t compute_today();
