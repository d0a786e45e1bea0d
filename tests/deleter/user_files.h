// Building user files for the deleter's tests, and the records the pass is
// expected to write for them.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "common/user_record.h"
#include "common/vocabulary.h"

struct User {
  std::string name;
  std::int16_t privilege = Twit;
  std::string last_call;  // as the BBS writes it; empty: never called
  std::int16_t credit = 0, debit = 0;
  std::uint16_t status = 0;
};

// Every byte after the texts' NULs and the reserved areas hold something, so
// that a pass that rebuilds instead of carrying bytes shows up.  Byte 35 of
// the name is not 0, so that the deleter's clearing of it shows.
inline UserRecord make_record(const User& u) {
  UserRecord r = new_user_record();
  r.name.fill('#');
  set_text(r.name, u.name);
  r.address.fill('@');
  set_text(r.address, "1 Main St");
  for (std::size_t i = 0; i < r.reserved1.size(); ++i) r.reserved1[i] = static_cast<unsigned char>(0xA0 + i);
  r.reserved2 = {0x5A, 0xA5};
  r.last_call_date.fill('~');
  set_text(r.last_call_date, u.last_call);
  r.privilege = u.privilege;
  r.credit_cents = u.credit;
  r.debit_cents = u.debit;
  r.status_flags = u.status;
  r.option_bits = 0x0138;
  return r;
}

inline std::string file_of(const std::vector<UserRecord>& records) {
  std::string bytes;
  for (const UserRecord& r : records) {
    RecordBytes b = encode_record(r);
    bytes.append(reinterpret_cast<const char*>(b.data()), b.size());
  }
  return bytes;
}

inline UserRecord kept(UserRecord r) {
  r.status_flags &= static_cast<std::uint16_t>(~STATUS_MARK);
  return r;
}

inline UserRecord marked(UserRecord r) {
  r.name[35] = '\0';
  r.status_flags |= STATUS_MARK;
  return r;
}

inline UserRecord purged(UserRecord r) {
  r.name[35] = '\0';
  r.status_flags &= static_cast<std::uint16_t>(~STATUS_MARK);
  return r;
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
