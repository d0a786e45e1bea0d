// SPDX-License-Identifier: MIT
// Today's day number from the clock and the local time zone.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "common/call_date.h"
#include "deleter/today.h"

namespace {

TEST(Today, LocalDayFromTimeAndZoneOffset) {
  struct Case {
    std::time_t now;
    long offset;
    std::int32_t day;
  };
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
  for (const Case& c : cases) {
    EXPECT_EQ(local_day_number(c.now, c.offset), c.day) << c.now << " " << c.offset;
  }
}

// The count compute_today gives must be the day of the local calendar date,
// whatever the zone and whether daylight saving is in effect.
TEST(Today, MatchesTheLocalCalendarDate) {
  const char* saved = std::getenv("TZ");
  std::string previous = saved ? saved : "";
  for (const char* zone : {"UTC0", "<+14>-14", "<-11>11", "EST5EDT,M3.2.0,M11.1.0",
                           "AEST-10AEDT,M10.1.0,M4.1.0/3"}) {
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
