// SPDX-License-Identifier: MIT
// The sorter's tests: users as the sorter sees them, and runs of the built
// RAV_TESK in the test's scratch folder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "common/vocabulary.h"
#include "tests/support/program_run.h"
#include "tests/support/program_texts.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/user_records.h"

// A marked user, with a status bit the sorter never reads riding along.
inline constexpr std::uint16_t MARKED = STATUS_MARK | 0x0100;

inline std::string tesk_record(const UserFields& user) { return bytes_of(make_user(user)); }

// USER.BBS made of the users in order; returns each record's bytes.
inline std::vector<std::string> write_user_bbs(const std::vector<UserFields>& users) {
  std::vector<std::string> records;
  std::string all;
  for (const UserFields& u : users) {
    records.push_back(tesk_record(u));
    all += records.back();
  }
  write_file_bytes("USER.BBS", all);
  return records;
}

// The records in the order given, as one file.
inline std::string join_records(const std::vector<std::string>& records,
                                const std::vector<std::size_t>& order) {
  std::string all;
  for (std::size_t i : order) all += records.at(i);
  return all;
}

// Runs RAV_TESK in the current folder; env entries are "NAME=value".
inline ProgramRun run_tesk(const std::vector<std::string>& args,
                           const std::vector<std::string>& env = {}) {
  return run_program(RAV_TESK_PATH, args, ".", RunOptions{env});
}
