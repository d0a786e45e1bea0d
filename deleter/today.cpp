// SPDX-License-Identifier: MIT
#include "deleter/today.h"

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
