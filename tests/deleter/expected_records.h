// SPDX-License-Identifier: MIT
// What the deleter is expected to make of a record, and call dates relative
// to today.
#pragma once

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>

#include "common/user_record.h"
#include "common/vocabulary.h"
#include "tests/support/user_records.h"

// A user the pass keeps: any old mark is taken off, nothing else changes.
inline UserRecord kept(UserRecord r) { return unmark(r); }

// A user the pass deletes in place: marked, and the last byte of the name
// cleared, as the BBS does when it marks a record.
inline UserRecord marked(UserRecord r) {
  r.name[35] = '\0';
  return mark(r);
}

// A user moved to the archive: the name's last byte cleared, no mark.
inline UserRecord purged(UserRecord r) {
  r.name[35] = '\0';
  return unmark(r);
}

// The date `days_ago` local days before today, at noon, as the BBS writes it
// ("19 Dec 26  12:00:00").
inline std::string call_date_days_ago(int days_ago) {
  static const char* const MONTHS[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  tm.tm_mday -= days_ago;
  tm.tm_hour = 12;
  tm.tm_min = tm.tm_sec = 0;
  tm.tm_isdst = -1;
  std::time_t then = std::mktime(&tm);
  localtime_r(&then, &tm);
  char text[32];
  std::snprintf(text, sizeof text, "%02d %s %02d  12:00:00", tm.tm_mday, MONTHS[tm.tm_mon],
                tm.tm_year % 100);
  return text;
}
