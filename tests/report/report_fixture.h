// SPDX-License-Identifier: MIT
// What the userbbs tests share: a scratch folder as the current directory,
// today fixed, and the program run in-process with its streams caught.
#pragma once

#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "common/call_date.h"
#include "common/user_record.h"
#include "report/csv.h"
#include "report/report.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/text_edit.h"
#include "tests/support/user_records.h"

// 24 Dec 26, the day the tests run in.
inline std::int32_t test_today() { return call_day_number(parse_call_date("24 Dec 26")); }

struct UserbbsRun {
  int code = -1;
  std::string out, err;
};

inline UserbbsRun userbbs(const std::vector<std::string>& args, bool utf8 = false) {
  std::ostringstream out, err;
  ReportContext context{test_today(), utf8, out, err};
  UserbbsRun run;
  run.code = run_userbbs(args, context);
  run.out = out.str();
  run.err = err.str();
  return run;
}

// A user with a name, a privilege and a last call, the rest as a new
// user's, without an address.
inline UserFields user_spec(const std::string& name, std::int16_t privilege,
                            const std::string& last_call, std::uint16_t calls = 1) {
  return {.name = name,
          .address = "",
          .times_called = calls,
          .privilege = privilege,
          .last_call = last_call};
}

inline UserRecord user(const std::string& name, std::int16_t privilege,
                       const std::string& last_call, std::uint16_t calls = 1) {
  return make_user(user_spec(name, privilege, last_call, calls));
}

// A board whose export holds plain rows of every kind: levels with names
// and without, a date that is none, every number at an end of its range,
// zero hidden bytes and others; then random records, whose rows are not
// plain.
inline std::string random_records(std::size_t count, unsigned seed);
inline std::string varied_board() {
  std::vector<UserRecord> users;
  for (int i = 0; i < 6; ++i) {
    UserFields fields{.name = "User " + std::to_string(i),
                      .password = "pw",
                      .times_called = 65535,
                      .help_level = static_cast<std::int16_t>(i == 1 ? 5 : Novice),
                      .privilege = static_cast<std::int16_t>(i == 2   ? 3
                                                             : i == 3 ? Twit
                                                                      : AsstSysop),
                      .last_call = i == 4 ? "31 Feb 99  01:00:00" : "01 Dec 26  10:00:00",
                      .credit = -32768,
                      .debit = 32767};
    fields.zero_hidden_bytes = i != 5;
    users.push_back(make_user(fields));
  }
  return user_file_bytes(users) + random_records(20, 4);
}

inline std::string random_records(std::size_t count, unsigned seed) {
  std::mt19937 gen(seed);
  std::string bytes(count * RECORD_SIZE, '\0');
  for (char& c : bytes) c = static_cast<char>(gen() & 0xFF);
  return bytes;
}

// Rows of cells as a CSV file, each field quoted where it must be.
inline std::string csv_text(const std::vector<CsvRow>& rows) {
  std::string csv;
  for (const CsvRow& row : rows) {
    for (std::size_t i = 0; i < row.fields.size(); ++i) {
      if (i) csv += ',';
      append_csv_field(csv, row.fields[i]);
    }
    csv += "\r\n";
  }
  return csv;
}
