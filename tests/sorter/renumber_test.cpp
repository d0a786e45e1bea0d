// SPDX-License-Identifier: MIT
// RAV_TESK -b: the message files follow their users to their new numbers.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "sorter/renumber.h"
#include "tests/sorter/tesk_run.h"

namespace {

using Files = std::map<std::string, std::string>;

// Users that "C+" puts at the given positions (with -s0): record i goes to
// new_position[i]; the marked ones sort after the others in any case.
std::vector<UserFields> users_moving_to(const std::vector<int>& new_position,
                                        const std::vector<int>& marked = {}) {
  std::vector<UserFields> users;
  for (std::size_t i = 0; i < new_position.size(); ++i) {
    UserFields u;
    u.name = "User " + std::to_string(i);
    u.times_called = static_cast<std::uint16_t>(new_position[i]);
    for (int m : marked) {
      if (m == static_cast<int>(i)) u.status = MARKED;
    }
    users.push_back(u);
  }
  return users;
}

// Record 0 is marked but skipped, so it stays in the file with its
// message; record 2 is marked in the sorted range.  Under "C+" the new
// order is 0, 4, 3, 1, 2.
std::vector<UserFields> two_marked() {
  return {{.name = "A", .status = MARKED},
          {.name = "B", .times_called = 3},
          {.name = "C", .status = MARKED},
          {.name = "D", .times_called = 2},
          {.name = "E", .times_called = 1}};
}

struct RenumberCase {
  const char* what;
  std::vector<std::string> args;
  std::vector<UserFields> users;
  Files before, after;  // every file of the folder but the USER.* ones
  std::string tail;
  int code = 0;
};

const std::string FOUND_2 = "found 2 files... done.\n";

const RenumberCase RENUMBER_CASES[] = {
    {"trading places 3 and 5",
     {"-s0", "-b", "C+"},
     users_moving_to({0, 1, 2, 5, 4, 3}),
     {{"0.BBS", "m0"}, {"3.BBS", "m3"}, {"4.BBS", "m4"}, {"5.BBS", "m5"}},
     {{"0.BBS", "m0"}, {"3.BBS", "m5"}, {"4.BBS", "m4"}, {"5.BBS", "m3"}},
     "found 4 files... done.\n"},
    {"a cycle through a record without a file",
     {"-s0", "-b", "C+"},
     users_moving_to({0, 2, 3, 1}),
     {{"1.BBS", "m1"}, {"3.BBS", "m3"}},
     {{"2.BBS", "m1"}, {"1.BBS", "m3"}},
     FOUND_2},
    {"a record with two files keeps both, and says they stayed",
     {"-s0", "-b", "C+"},
     users_moving_to({0, 1, 2, 3, 4, 5, 6, 9, 8, 7}),
     {{"7.BBS", "m7"}, {"07.BBS", "also m7"}},
     {{"7.BBS", "m7"}, {"07.BBS", "also m7"}},
     "found 2 files... \nError: 2 message files were not renamed or deleted and may now belong "
     "to other users: 07.BBS 7.BBS\n",
     1},
    {"a file cannot move onto a record's two files, and no .TMP is left",
     {"-s0", "-b", "C+"},
     users_moving_to({0, 1, 2, 3, 4, 5, 6, 9, 8, 7}),
     {{"7.BBS", "m7"}, {"07.BBS", "also m7"}, {"9.BBS", "m9"}},
     {{"7.BBS", "m7"}, {"07.BBS", "also m7"}, {"9.BBS", "m9"}},
     "found 3 files... \nError: 3 message files were not renamed or deleted and may now belong "
     "to other users: 07.BBS 7.BBS 9.BBS\n",
     1},
    {"leading zeros count but the file keeps its name",
     {"-s0", "-b", "C+"},
     users_moving_to({0, 1, 2, 7, 4, 5, 6, 3}),
     {{"0007.BBS", "m7"}, {"3.BBS", "m3"}},
     {{"0007.BBS", "m7"}, {"7.BBS", "m3"}},
     FOUND_2},
    {"names match without regard to case, and a new name keeps the case of the old one",
     {"-s0", "-b", "C+"},
     users_moving_to({0, 1, 2, 5, 4, 3}),
     {{"3.bbs", "m3"}},
     {{"5.bbs", "m3"}},
     "found 1 files... done.\n"},
    {"a lower-case and an upper-case file trade places, each in its own case",
     {"-s0", "-b", "C+"},
     users_moving_to({0, 1, 2, 5, 4, 3}),
     {{"3.bbs", "m3"}, {"5.BBS", "m5"}},
     {{"3.BBS", "m5"}, {"5.bbs", "m3"}},
     FOUND_2},
    {"files of no record, and names that are no message files",
     {"-s0", "-b", "C+"},
     users_moving_to({0, 1, 2, 5, 4, 3}),
     {{"99.BBS", "x"}, {"ABC.BBS", "x"}, {"12345.BBS", "x"}, {"1.TXT", "x"}, {"3.BBS.OLD", "x"}},
     {{"99.BBS", "x"}, {"ABC.BBS", "x"}, {"12345.BBS", "x"}, {"1.TXT", "x"}, {"3.BBS.OLD", "x"}},
     "No files to rename.\n"},
    {"discarding deletes the purged users' files",
     {"-!-", "-b", "C+"},
     two_marked(),
     {{"0.BBS", "m0"}, {"1.BBS", "m1"}, {"2.BBS", "m2"}, {"4.BBS", "m4"}},
     {{"0.BBS", "m0"}, {"1.BBS", "m4"}, {"3.BBS", "m1"}},
     "found 4 files... done.\n"},
    {"archiving deletes the purged users' files",
     {"-!", "-b", "C+"},
     two_marked(),
     {{"0.BBS", "m0"}, {"1.BBS", "m1"}, {"2.BBS", "m2"}, {"4.BBS", "m4"}},
     {{"0.BBS", "m0"}, {"1.BBS", "m4"}, {"3.BBS", "m1"}},
     "found 4 files... done.\n"},
    {"keeping moves a marked user's file with it",
     {"-b", "C+"},
     two_marked(),
     {{"0.BBS", "m0"}, {"1.BBS", "m1"}, {"2.BBS", "m2"}, {"4.BBS", "m4"}},
     {{"0.BBS", "m0"}, {"1.BBS", "m4"}, {"3.BBS", "m1"}, {"4.BBS", "m2"}},
     "found 4 files... done.\n"},
};

void PrintTo(const RenumberCase& c, std::ostream* os) { *os << c.what; }

class Renumbering : public testing::TestWithParam<RenumberCase> {};

TEST_P(Renumbering, MovesEveryFileThatCanMoveAndLosesNone) {
  const RenumberCase& c = GetParam();
  ScratchDir dir;
  write_user_bbs(c.users);
  for (const auto& [name, contents] : c.before) write_file_bytes(name, contents);
  ProgramRun r = run_tesk(c.args);
  EXPECT_THAT(r.out, testing::EndsWith(" Renaming... done.\nRenaming #.BBS files... " + c.tail))
      << c.what;
  EXPECT_EQ(r.code, c.code) << c.what;
  Files after = files_in(dir.path());
  std::erase_if(after, [](const auto& f) { return f.first.rfind("USER.", 0) == 0; });
  EXPECT_EQ(after, c.after) << c.what;
}

INSTANTIATE_TEST_SUITE_P(Table, Renumbering, testing::ValuesIn(RENUMBER_CASES));

TEST(Renumbering, NothingIsRenamedWhenTheOrderStands) {
  ScratchDir dir;
  write_user_bbs(users_moving_to({0, 1, 2}));
  write_file_bytes("1.BBS", "m1");
  ProgramRun r = run_tesk({"-s0", "-b", "C+"});
  EXPECT_THAT(r.out, testing::EndsWith("File already sorted! Nothing done.\n"));
  EXPECT_EQ(read_file_bytes("1.BBS"), "m1");
}

}  // namespace

// A message file that cannot be renamed now stands at another user's
// number; the run must say which files, and not end as a success.
TEST(Renumbering, AFailedRenameIsReportedAndEveryFileKept) {
  ScratchDir dir;
  write_user_bbs(users_moving_to({0, 1, 2, 5, 4, 3}));
  write_file_bytes("3.BBS", "m3");
  write_file_bytes("5.BBS", "m5");
  // Renames 1 and 2 are the swap, 3 puts 3.BBS under its temporary name;
  // the 4th would do the same for 5.BBS, which then stays, and so 3.BBS
  // cannot take its place and goes back.
  ProgramRun r = run_tesk({"-s0", "-b", "C+"}, {"USERBBS_FAIL_OP=rename", "USERBBS_FAIL_AT=4"});
  EXPECT_THAT(r.out,
              testing::EndsWith("found 2 files... \nError: 2 message files were not "
                                "renamed or deleted and may now belong to other users: "
                                "3.BBS 5.BBS\nError: cannot rename 5.BBS: Input/output error.\n"));
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(read_file_bytes("3.BBS"), "m3");
  EXPECT_EQ(read_file_bytes("5.BBS"), "m5");
}
