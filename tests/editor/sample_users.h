// SPDX-License-Identifier: MIT
// The users of the editor's tests: every field holds something the screens
// show, and the bytes no command may touch (after each NUL, the reserved
// areas, status and option bits the editor leaves alone) are all nonzero.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/user_records.h"

inline UserFields sample_fields(const std::string& name, std::int16_t privilege = 2,
                                bool marked = false) {
  return {.name = name,
          .address = "12 Harbour Road",
          .password = "Secret",
          .times_called = 321,
          .help_level = 4,
          .tabs_sent = 5,
          .last_msg_area = 7,
          .option_bits = 0x0148,  // Lore plus two bits the editor never changes
          .privilege = privilege,
          .last_call = "14 Sep 89 21:04:11",
          .time_today = 33,
          .status = static_cast<std::uint16_t>(0x8240 | mark_if(marked)),
          .upload_kb = 1200,
          .download_kb = 3400,
          .download_today_kb = 56,
          .last_file_area = 9,
          .screen_width = 80,
          .screen_height = 25,
          .credit = 1999,
          .debit = 250};
}

inline UserRecord sample_user(const std::string& name, std::int16_t privilege = 2,
                              bool marked = false) {
  return make_user(sample_fields(name, privilege, marked));
}

inline std::vector<UserRecord> sample_users(int n) {
  std::vector<UserRecord> users;
  for (int i = 0; i < n; ++i) users.push_back(sample_user("User Number" + std::to_string(i)));
  return users;
}
