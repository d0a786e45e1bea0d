// SPDX-License-Identifier: MIT
// Today's day number: whole days from 1 January 1970 to the current local
// date, the same count call_day_number gives for a last-call date.
#pragma once

#include <cstdint>
#include <ctime>

// The day number of the local date at calendar time `now`, for a zone that
// is `utc_offset_seconds` east of UTC at that moment (daylight saving
// included).
std::int32_t local_day_number(std::time_t now, long utc_offset_seconds);

// From the system clock and the local time zone.
std::int32_t compute_today();
