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
#include "report/report.h"
#include "tests/support/scratch_dir.h"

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

// A record with a name, a privilege and a last call, the rest as new.
inline RecordBytes user(const std::string& name, std::int16_t privilege, const std::string& last_call,
                        std::uint16_t calls = 1) {
  UserRecord r = new_user_record();
  set_text(r.name, name);
  r.privilege = privilege;
  set_text(r.last_call_date, last_call);
  r.times_called = calls;
  return encode_record(r);
}

inline std::string file_of(const std::vector<RecordBytes>& records) {
  std::string bytes;
  for (const RecordBytes& r : records) bytes.append(reinterpret_cast<const char*>(r.data()), r.size());
  return bytes;
}

inline std::string random_records(std::size_t count, unsigned seed) {
  std::mt19937 gen(seed);
  std::string bytes(count * RECORD_SIZE, '\0');
  for (char& c : bytes) c = static_cast<char>(gen() & 0xFF);
  return bytes;
}
