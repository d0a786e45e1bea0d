// SPDX-License-Identifier: MIT
// The last-call date as the programs read it, and its day number.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "common/call_date.h"

namespace {

struct ParseCase {
  std::string text;
  CallDate expected;
};

TEST(ParseCallDate, FixedPositions) {
  // clang-format off
  const ParseCase cases[] = {
      {"14 Sep 89", {14, 9, 89}},
      {"14 SEP 89", {14, 9, 89}},
      {"14 sep 89  21:13:00", {14, 9, 89}},
      {"14 Spt 89", {14, 0, 89}},
      {"14 jAN 89", {14, 1, 89}},
      // Bytes that share a letter's low bits are no letter.
      {"14 J\xC1N 89", {14, 0, 89}},
      {"14 S\x05P 89", {14, 0, 89}},
      {"14 \x0A\x01\x0E 89", {14, 0, 89}},
      {"7 Sep 89", {7, 0, 9}},  // positions 3-5 are "ep "
      {"01 Jan 70", {1, 1, 70}},
      {"31 Dec 05", {31, 12, 5}},
      {"19 Dec 26  21:13:00", {19, 12, 26}},
      {"", {0, 0, 0}},
      {"14 Se", {14, 0, 0}},  // a month cut short by the end of the text
      {std::string("14 Sep\0 89", 10), {14, 9, 0}},  // nothing after the NUL counts
      {std::string("14\0Sep 89", 9), {14, 0, 0}},
      {std::string("14 Sep\0" "89", 9), {14, 9, 0}},
      {" 3-Feb-91", {3, 2, 91}},
      {"-5 Mar -7", {-5, 3, -7}},
      {"xx Jan yy", {0, 1, 0}},
  };
  // clang-format on
  for (const ParseCase& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse_call_date(c.text), c.expected);
  }
}

// The sorter's reading: a NUL ends one piece, not the pieces after it.
TEST(ParseCallDateByPiece, EachPieceFromItsOwnPositions) {
  // clang-format off
  const ParseCase cases[] = {
      {"14 Sep 89", {14, 9, 89}},
      {"7 Sep 89", {7, 0, 9}},
      {"", {0, 0, 0}},
      {std::string("14\0Sep 89", 9), {14, 9, 89}},
      {std::string("14 Sep\0" "89", 9), {14, 9, 89}},
      {std::string("14 Sep\0 89", 10), {14, 9, 8}},  // the year's positions are " 8"
      {std::string("01 S\0p 89", 9), {1, 0, 89}},  // a month cut short names none
      {std::string("\0\0\0Jan\0-5", 10), {0, 1, -5}},
      {"-1 Jan -5", {-1, 1, -5}},
  };
  // clang-format on
  for (const ParseCase& c : cases) {
    SCOPED_TRACE(c.text);
    std::string field = c.text;
    field.resize(20, '\0');
    EXPECT_EQ(parse_call_date_by_piece(field), c.expected);
  }
}

TEST(YearsSince1970, TwoDigitYearsSplitAt70) {
  const std::pair<int, int> cases[] = {{70, 0},  {89, 19}, {99, 29}, {0, 30},
                                       {26, 56}, {69, 99}, {-5, 0}};
  for (auto [year, expected] : cases) {
    SCOPED_TRACE(year);
    EXPECT_EQ(years_since_1970(year), expected);
  }
}

TEST(CallDayNumber, KnownDays) {
  const std::pair<const char*, std::int32_t> cases[] = {
      {"01 Jan 70", 0},
      {"29 Feb 72", 789},
      {"01 Mar 72", 790},
      {"01 Jan 73", 1096},
      {"17 Sep 89", 7199},
      {"01 Oct 89", 7213},
      {"31 Dec 99", 10956},
      {"01 Jan 00", 10957},
      {"01 Mar 00", 11017},
      {"29 Feb 24", 19782},
      {"19 Dec 26", 20806},
      {"31 Dec 69", 36524},
      // No month recognised counts as January of the same year.
      {"15 Xyz 89", 6954},
      // Never called.
      {"", -1},
  };
  for (auto [text, expected] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(call_day_number(parse_call_date(text)), expected);
  }
}

// Every day of the hundred years that two digits can name, against the
// C library's own calendar.
TEST(CallDayNumber, AgreesWithTheCalendarFor1970To2069) {
  static const char* const MONTHS[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  for (std::int32_t day = 0; day <= 36524; ++day) {
    std::time_t t = static_cast<std::time_t>(day) * 86400;
    std::tm tm{};
    gmtime_r(&t, &tm);
    char text[16];
    std::snprintf(text, sizeof text, "%02d %s %02d", tm.tm_mday, MONTHS[tm.tm_mon],
                  tm.tm_year % 100);
    ASSERT_EQ(call_day_number(parse_call_date(text)), day) << text;
    // The same calendar tells the length of each month: the last day of a
    // month is followed by a first.
    std::time_t next = t + 86400;
    std::tm after{};
    gmtime_r(&next, &after);
    if (after.tm_mday == 1) {
      ASSERT_EQ(days_in_month(tm.tm_mon + 1, years_since_1970(tm.tm_year % 100)), tm.tm_mday)
          << text;
    }
  }
}

TEST(DaysSinceCall, CountedFromTheDayNumbers) {
  const std::int32_t today = 20806;  // 19 Dec 26
  const std::pair<const char*, std::int32_t> cases[] = {
      {"19 Dec 26  21:13:00", 0},
      {"18 Dec 26", 1},
      {"20 Dec 26", -1},
      {"19 Dec 25", 365},
      // Never called: older than anyone who did.
      {"", today + 1},
  };
  for (auto [text, expected] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(days_since_call(text, today), expected);
  }
}

// Today's day number from the clock and the local time zone.
TEST(Today, LocalDayFromTimeAndZoneOffset) {
  struct Case {
    std::time_t now;
    long offset;
    std::int32_t day;
  };
  // clang-format off
  const Case cases[] = {
      {0, 0, 0},
      {86399, 0, 0},
      {86400, 0, 1},
      {623203200, 0, 7213},            // 1 Oct 1989 00:00 UTC
      {623203200 - 1, 0, 7212},
      {623203200 - 3600, 3 * 3600, 7213},  // 23:00 UTC is already tomorrow at UTC+3
      {623203200 + 3600, -5 * 3600, 7212}, // 01:00 UTC is still yesterday at UTC-5
      {-1, 0, -1},
  };
  // clang-format on
  for (const Case& c : cases) {
    EXPECT_EQ(local_day_number(c.now, c.offset), c.day) << c.now << " " << c.offset;
  }
}

// The count compute_today gives must be the day of the local calendar date,
// whatever the zone and whether daylight saving is in effect.
TEST(Today, MatchesTheLocalCalendarDate) {
  const char* saved = std::getenv("TZ");
  std::string previous = saved ? saved : "";
  for (const char* zone :
       {"UTC0", "<+14>-14", "<-11>11", "EST5EDT,M3.2.0,M11.1.0", "AEST-10AEDT,M10.1.0,M4.1.0/3"}) {
    SCOPED_TRACE(zone);
    setenv("TZ", zone, 1);
    tzset();
    std::int32_t today = compute_today();
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    static const char* const MONTHS[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    char text[16];
    std::snprintf(text, sizeof text, "%02d %s %02d", local.tm_mday, MONTHS[local.tm_mon],
                  local.tm_year % 100);
    EXPECT_EQ(today, call_day_number(parse_call_date(text))) << text;
  }
  if (saved) {
    setenv("TZ", previous.c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  tzset();
}

}  // namespace
