// SPDX-License-Identifier: MIT
// The rewrite paths of the batch programs as test cases: a starting folder
// and a call of the program in it.  RAV_NIX and RAV_TESK are linked into
// separate test programs, since each is a program of its own.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "common/vocabulary.h"
#include "tests/reliability/fault_sweep.h"
#include "tests/support/scratch_dir.h"

// Today for RAV_NIX: 1 October 1989.
inline constexpr std::int32_t OCT_1_1989 = 7213;

struct PathCase {
  const char* label;
  std::vector<std::string> args;
  bool archive_exists;
  bool message_files;
  bool discards_marked;  // marked users of the sorted range go nowhere
};

// More records than one read or write call holds, so that every path
// takes several calls of each kind.  A seventh of the users are Twits who
// have not called since January (RAV_NIX deletes them), a tenth are marked
// (RAV_TESK moves them last), the call counts are scattered (so that the
// sort has work).
inline FolderState starting_folder(const PathCase& c) {
  std::vector<UserRecord> users;
  for (int n = 0; n < 1500; ++n) {
    bool aged = n % 7 == 3;
    users.push_back(numbered_user(n, {.times_called = static_cast<std::uint16_t>(n * 7919 % 1000),
                                      .privilege = aged ? Twit : Normal,
                                      .last_call = aged ? "01 Jan 89" : "30 Sep 89",
                                      .status = mark_if(n % 10 == 4)}));
  }
  FolderState folder;
  folder["USER.BBS"] = user_file_bytes(users);
  folder["USER.BAK"] = user_file_bytes({numbered_user(90001, {.last_call = "01 Jan 88"})});
  if (c.archive_exists) {
    folder["USER.OLD"] =
        user_file_bytes({numbered_user(90002, {.last_call = "01 Jan 87"}), numbered_user(90003)});
  }
  if (c.message_files) {
    for (int n = 0; n < 1500; n += 37) {
      folder[std::to_string(n) + ".BBS"] = "message file of user " + std::to_string(n);
    }
  }
  return folder;
}

inline void PrintTo(const PathCase& c, std::ostream* os) { *os << c.label; }

// One rewrite path, swept in a scratch folder of its own.
class RewritePaths : public testing::TestWithParam<PathCase> {
 protected:
  ScratchDir dir;
};

using PathRunner = std::function<int(const PathCase&, std::string* said)>;

// A clean run keeps every user exactly once across USER.BBS and the new
// end of USER.OLD (less the marked ones where they are to be discarded).
inline void expect_users_conserved(const PathCase& c, const FolderState& before,
                                   const PathRunner& run) {
  lay_out(before);
  std::string said;
  ASSERT_EQ(run(c, &said), 0) << said;
  FolderState after = folder_state(".");
  std::string old_before = before.count("USER.OLD") ? before.at("USER.OLD") : "";
  std::string old_after = after.count("USER.OLD") ? after.at("USER.OLD") : "";
  ASSERT_EQ(old_after.compare(0, old_before.size(), old_before), 0) << "USER.OLD lost records";
  std::vector<std::string> now = records_in(after.at("USER.BBS"));
  for (const std::string& r : records_in(old_after.substr(old_before.size()))) now.push_back(r);
  std::vector<std::string> original;
  std::vector<std::string> all = records_in(before.at("USER.BBS"));
  for (std::size_t i = 0; i < all.size(); ++i) {
    bool marked = static_cast<unsigned char>(all[i][record_layout::STATUS_FLAGS]) & STATUS_MARK;
    // The first record is never sorted, so never purged.
    if (!c.discards_marked || i == 0 || !marked) original.push_back(all[i]);
  }
  for (std::string& r : now) r = without_mark(r);
  for (std::string& r : original) r = without_mark(r);
  EXPECT_EQ(record_multiset(now), record_multiset(original));
}

inline void sweep_path(const PathCase& c, const PathRunner& run) {
  const FolderState before = starting_folder(c);
  expect_users_conserved(c, before, run);
  SweepTally tally = sweep_faults(c.label, before, [&](std::string* said) { return run(c, said); });
  std::string figures;
  for (const auto& [outcome, count] : tally.outcomes) {
    figures += std::string(", ") + outcome_name(outcome) + " " + std::to_string(count);
  }
  std::printf("%s: %ld faults injected%s; runs whose message files did not all follow: %ld\n",
              c.label, tally.operations, figures.c_str(), tally.message_files_left);
}

inline std::string case_name(const testing::TestParamInfo<PathCase>& info) {
  std::string name;
  for (const char* p = info.param.label; *p; ++p) {
    if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
    if (*p == '!') name += "Purge";
    if (*p == '-' && p > info.param.label && p[-1] == '!') name += "Discard";
  }
  return name;
}
