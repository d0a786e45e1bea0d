// SPDX-License-Identifier: MIT
// The deletion pass with today fixed: the retention test, what it writes
// where, its progress line, the dry run, and the words of a failed read.
// Every failing file operation of a run is swept in tests/reliability.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "common/call_date.h"
#include "common/file_io.h"
#include "deleter/options.h"
#include "deleter/pass.h"
#include "tests/deleter/expected_records.h"
#include "tests/support/fault_plan.h"
#include "tests/support/scratch_dir.h"

namespace {

// Days since 1 January 1970, the unit the retention test counts in. A fixed day keeps the ages in
// the cases from drifting with the clock.
const std::int32_t OCT_1_1989 = 7213;

// A day in the next century, for the cases where a two-digit year must be placed in the right one.
const std::int32_t DEC_19_2026 = 20806;

// A rejected argument is reported by EXPECT and the settings are still returned, because the
// ASSERT macros cannot be used in a function that returns a value.
DeleterSettings settings_of(const std::vector<std::string>& args) {
  DeleterSettings s;
  for (const std::string& a : args) EXPECT_EQ(parse_argument(a, s), ArgumentStatus::Ok) << a;
  return s;
}

// The last member defaults to the 1989 day, so a case names a day only when it needs the other
// one.
struct DecisionCase {
  const char* what;
  UserFields user;
  std::vector<std::string> args;
  bool deleted;
  std::int32_t today = OCT_1_1989;
};

// A user goes only when the age is greater than the period: 17 Sep to 1 Oct is 14 days and a Twit
// stays, 16 Sep makes 15 and he goes. A period of 0 keeps even those who never called. A call
// after today has a negative age, which must not be taken for a huge one. Under T-5 the oldest
// date is 7213 days old, well short of 65531. Privileges 12 and -3 lie outside the levels and must
// find no period at all.
TEST(RetentionTest, WhoIsDeleted) {
  // clang-format off
  const DecisionCase cases[] = {
      {"Twit 14 days ago stays", {.privilege = Twit, .last_call = "17 Sep 89"}, {}, false},
      {"Twit 15 days ago goes", {.privilege = Twit, .last_call = "16 Sep 89"}, {}, true},
      {"Normal 90 days ago stays", {.privilege = Normal, .last_call = "03 Jul 89"}, {}, false},
      {"Normal 92 days ago goes", {.privilege = Normal, .last_call = "01 Jul 89"}, {}, true},
      {"Privileged 180 days ago stays", {.privilege = Privileged, .last_call = "04 Apr 89"}, {}, false},
      {"Privileged 181 days ago goes", {.privilege = Privileged, .last_call = "03 Apr 89"}, {}, true},
      {"Sysop is never deleted", {.privilege = Sysop, .last_call = "01 Jan 70"}, {}, false},
      {"never called counts as oldest", {.privilege = Twit, .last_call = ""}, {}, true},
      {"never called, level kept", {.privilege = Extra, .last_call = ""}, {}, false},
      {"unknown month is January", {.privilege = Privileged, .last_call = "15 Xyz 89"}, {}, true},
      {"call after today", {.privilege = Twit, .last_call = "01 Nov 89"}, {}, false},
      {"credit protects", {.privilege = Twit, .last_call = "01 Jan 80", .credit = 1}, {}, false},
      {"debit protects, negative too", {.privilege = Twit, .last_call = "01 Jan 80", .debit = -1}, {}, false},
      {"-$ ignores credit and debit", {.privilege = Twit, .last_call = "01 Jan 80", .credit = 500, .debit = 20},
       {"-$"}, true},
      {"odd privilege has no period", {.privilege = 3, .last_call = "01 Jan 70"}, {"1", "1", "1", "1", "1", "1", "1", "1"}, false},
      {"privilege above the levels", {.privilege = 12, .last_call = "01 Jan 70"}, {"1", "1", "1", "1", "1", "1", "1", "1", "1"}, false},
      {"privilege below the levels", {.privilege = -3, .last_call = "01 Jan 70"}, {"1", "1", "1", "1", "1", "1", "1", "1", "1"}, false},
      {"T0 keeps Twits", {.privilege = Twit, .last_call = "01 Jan 70"}, {"T0"}, false},
      {"T-5 is 65531 days", {.privilege = Twit, .last_call = "01 Jan 70"}, {"T-5"}, false},
      {"h30 on a Hidden user", {.privilege = Hidden, .last_call = "01 Aug 89"}, {"h30"}, true},
      {"short list keeps the rest", {.privilege = Normal, .last_call = "01 Jan 70"}, {"7", "14"}, false},
      // Years 00 to 69 are this century: a recent caller is recent.
      {"recent caller of 2026", {.privilege = Normal, .last_call = "01 Dec 26"}, {}, false, DEC_19_2026},
      {"Twit of 2026, 18 days", {.privilege = Twit, .last_call = "01 Dec 26"}, {}, true, DEC_19_2026},
      {"caller of 1999 in 2026", {.privilege = Normal, .last_call = "19 Dec 99"}, {}, true, DEC_19_2026},
      {"year 05 from 1989 is the future", {.privilege = Twit, .last_call = "01 Jan 05"}, {}, false},
  };
  // clang-format on
  for (const DecisionCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Both the settings and the day are passed in, so the decision is tested without any file or
    // clock.
    EXPECT_EQ(user_is_deleted(make_user(c.user), settings_of(c.args), c.today), c.deleted);
  }
}

// The fault plan and the counters belong to file_io and not to the fixture, so they outlive a
// test. They are reset before each one, and the plan is cleared again afterwards so that a planned
// failure cannot hit a later test.
class Pass : public ::testing::Test {
 protected:
  void SetUp() override {
    file_io::set_fault_plan({});
    file_io::reset_counters();
  }
  void TearDown() override { file_io::set_fault_plan({}); }

  // Picks the dry run or the real pass from the settings, since each is a separate function. The
  // day is fixed unless a test passes another.
  NixExit run(const std::vector<std::string>& args, std::int32_t today = OCT_1_1989) {
    // Tests that run the pass in a loop compare the whole output, so text from the previous round
    // has to go first.
    out.str("");
    DeleterSettings s = settings_of(args);
    return s.dry_run ? dry_run_pass(s, today, out) : deletion_pass(s, today, out);
  }

  // The tests open USER.BBS and the other files by bare name, so they depend on this directory
  // being the current one for as long as the fixture lives.
  ScratchDir dir;
  std::ostringstream out;
};

// Three users to delete with names that shrink, and one to keep that was
// marked before.
// clang-format off
const std::vector<UserRecord> USERS = {
    make_user({.name = "Alexander Maximilian Smithson", .privilege = Twit,
               .last_call = "16 Sep 89  20:00:00"}),
    make_user({.name = "Ann Lee", .privilege = Normal, .last_call = "01 Jul 89"}),
    make_user({.name = "Bo Li", .privilege = Twit, .last_call = "20 Sep 89", .status = STATUS_MARK | 0x0100}),
    make_user({.name = "Cy Ng", .privilege = Disgrace, .last_call = "", .status = 0x8000}),
};
// clang-format on
const std::string STRAY(100, 'x');

// The file is 4 * 180 + 100 = 820 bytes, which holds four whole records; the 100 left over are not
// counted and not copied. The empty argument changes no setting, and -R has to give the same
// result here, as the pass itself does not restore.
TEST_F(Pass, MarksAgedUsersAndDropsStrayBytes) {
  const std::string original = user_file_bytes(USERS) + STRAY;
  write_file_bytes("USER.BBS", original);
  for (const char* restore : {"", "-R"}) {
    SCOPED_TRACE(restore);
    // The second round must not find the backup of the first, or the check of USER.BAK could pass
    // on an old file.
    std::filesystem::remove("USER.BAK");
    write_file_bytes("USER.BBS", original);
    ASSERT_EQ(run({restore}), NixExit::Done);
    // Each progress line ends in a carriage return and is overwritten by the next, so a shorter
    // name is padded to the length of the one before: "Ann Lee" to 29 characters, then "Cy Ng" to
    // 7.
    EXPECT_EQ(out.str(),
              "File has 4 entries.\n"
              "Deleting Alexander Maximilian Smithson\r"
              "Deleting Ann Lee                      \r"
              "Deleting Cy Ng  \r"
              "\n Renaming... done.\n");
    // Bo Li called 11 days ago, within the 14 for a Twit, so he stays and loses his old mark.
    // Marked users keep their place in the file.
    EXPECT_EQ(read_file_bytes("USER.BBS"), user_file_bytes({marked(USERS[0]), marked(USERS[1]),
                                                            kept(USERS[2]), marked(USERS[3])}));
    // The backup is the old file byte for byte, stray bytes included.
    EXPECT_EQ(read_file_bytes("USER.BAK"), original);
    // The exact set of names also shows that no USER.$$$ is left behind.
    EXPECT_EQ(file_names(dir.path()), (std::set<std::string>{"USER.BAK", "USER.BBS"}));
  }
}

// The archived record carries a mark on purpose: the bytes already in USER.OLD must stay as they
// are, although the records added after them are written without a mark.
TEST_F(Pass, PurgeAppendsToAnExistingArchive) {
  const std::string archive = user_file_bytes({make_user({.name = "Old Timer",
                                                          .privilege = Normal,
                                                          .last_call = "01 Jan 80",
                                                          .status = STATUS_MARK})});
  write_file_bytes("USER.BBS", user_file_bytes(USERS));
  write_file_bytes("USER.OLD", archive);
  ASSERT_EQ(run({"-P"}), NixExit::Done);
  EXPECT_EQ(read_file_bytes("USER.BBS"), user_file_bytes({kept(USERS[2])}));
  // New records follow the old ones in the order they had in USER.BBS.
  EXPECT_EQ(read_file_bytes("USER.OLD"),
            archive + user_file_bytes({purged(USERS[0]), purged(USERS[1]), purged(USERS[3])}));
  EXPECT_EQ(read_file_bytes("USER.BAK"), user_file_bytes(USERS));
}

// The sample users are Twits, a Normal and a Disgrace, so setting these three periods to 0 keeps
// them all. The file still has to be replaced, because clearing Bo Li's old mark changes it.
TEST_F(Pass, NobodyDeletedStillSwapsAndClearsMarks) {
  write_file_bytes("USER.BBS", user_file_bytes(USERS));
  ASSERT_EQ(run({"T0", "N0", "D0"}), NixExit::Done);
  EXPECT_EQ(out.str(), "File has 4 entries.\n\n Renaming... done.\n");
  EXPECT_EQ(read_file_bytes("USER.BBS"),
            user_file_bytes({kept(USERS[0]), kept(USERS[1]), kept(USERS[2]), kept(USERS[3])}));
  EXPECT_EQ(read_file_bytes("USER.BAK"), user_file_bytes(USERS));
}

// ESC [2J clears the screen on an ANSI terminal. The escape byte is shown as a question mark and
// the printable rest of the name stays.
TEST_F(Pass, ControlCharactersInANameDoNotReachTheTerminal) {
  write_file_bytes("USER.BBS",
                   user_file_bytes({make_user({.name = "Eve\x1b[2J", .privilege = Twit})}));
  ASSERT_EQ(run({}), NixExit::Done);
  EXPECT_EQ(out.str(), "File has 1 entries.\nDeleting Eve?[2J\r\n Renaming... done.\n");
}

// Each case expects a certain exit code and message, and that the directory ends as it began. A
// file of 179 bytes is one short of a record and counts as empty. For USER.$$$ and USER.OLD the
// number of entries is already printed when the open fails.
TEST_F(Pass, FilesItCannotWorkOn) {
  struct Case {
    const char* what;
    std::string bbs{};  // "" with no_bbs: no USER.BBS at all
    bool no_bbs = false;
    std::vector<std::string> args{};
    const char* folder = nullptr;  // a folder in the way of this name
    // This member has no default of its own, so each case has to name its code.
    NixExit code;
    std::string output;
  };
  const std::string entries = "File has 4 entries.\n";
  // clang-format off
  const Case cases[] = {
      {.what = "no USER.BBS", .no_bbs = true, .code = NixExit::NoUserFile,
       .output = "Cannot open file USER.BBS!\nError: cannot open USER.BBS: No such file or directory.\n"},
      {.what = "USER.BBS is a folder", .no_bbs = true, .folder = "USER.BBS", .code = NixExit::NoUserFile,
       .output = "Cannot open file USER.BBS!\nError: USER.BBS is a folder, not a plain file.\n"},
      {.what = "empty", .code = NixExit::NothingToDo, .output = "Empty file.\n"},
      {.what = "less than a record", .bbs = std::string(179, 'x'), .code = NixExit::NothingToDo,
       .output = "Empty file.\n"},
      {.what = "USER.$$$ cannot be made", .bbs = user_file_bytes(USERS), .folder = "USER.$$$",
       .code = NixExit::WriteFailed,
       .output = entries + "Cannot open file USER.$$$!\nError: USER.$$$ is a folder, not a plain file.\n"},
      {.what = "USER.OLD cannot be opened", .bbs = user_file_bytes(USERS), .args = {"-P"},
       .folder = "USER.OLD", .code = NixExit::WriteFailed,
       .output = entries + "Cannot open file USER.OLD!\nError: USER.OLD is a folder, not a plain file.\n"},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The cases share one directory, and an entry may be a folder from the case before, so
    // remove_all is used.
    for (const std::string& name : file_names(dir.path())) std::filesystem::remove_all(name);
    // The case with a folder named USER.BBS sets no_bbs, because a file of that name would stop
    // the folder from being made.
    if (!c.no_bbs) write_file_bytes("USER.BBS", c.bbs);
    if (c.folder) std::filesystem::create_directory(c.folder);
    std::set<std::string> before = file_names(dir.path());
    EXPECT_EQ(run(c.args), c.code);
    EXPECT_EQ(out.str(), c.output);
    // A work file or backup left behind by the failed run would show up here as an extra name.
    EXPECT_EQ(file_names(dir.path()), before);
    if (!c.no_bbs) {
      EXPECT_EQ(read_file_bytes("USER.BBS"), c.bbs);
    }
  }
}

// 65536 is the first count that does not fit in 16 bits; cut to that size it would be 0 and the
// file would look empty. The refusal has to come before any other file is made.
TEST_F(Pass, RefusesMoreRecordsThanItCanCount) {
  const std::string big(65536 * 180, '\0');
  write_file_bytes("USER.BBS", big);
  EXPECT_EQ(run({}), NixExit::NothingToDo);
  EXPECT_EQ(out.str(),
            "USER.BBS has 65536 entries, more than the 65535 this program can handle.\n"
            "USER.BBS was left unchanged.\n");
  EXPECT_EQ(file_names(dir.path()), (std::set<std::string>{"USER.BBS"}));
  EXPECT_EQ(read_file_bytes("USER.BBS"), big);
}

// The number of entries is already out when the read fails, so the error starts on a new line. The
// last line tells the operator that the user file is still the old one.
TEST_F(Pass, ReadErrorMessage) {
  write_file_bytes("USER.BBS", user_file_bytes(USERS));
  file_io::set_fault_plan({1, file_io::Op::Read});
  EXPECT_EQ(run({}), NixExit::WriteFailed);
  EXPECT_EQ(out.str(),
            "File has 4 entries.\n"
            "\nError: cannot read USER.BBS: Input/output error.\n"
            "USER.BBS was left unchanged; nobody was deleted.\n");
}

// Two more users fill the table: privilege 5 has no level and is counted under Other, and the Twit
// with credit is kept, giving three Twits with one to delete. Record numbers are positions from 0,
// so the list goes from 1 to 3 past Bo Li.
TEST_F(Pass, DryRunListsAndCountsWithoutChangingAFile) {
  std::vector<UserRecord> users = USERS;
  users.push_back(make_user({.name = "Odd Level", .privilege = 5, .last_call = "01 Jan 80"}));
  users.push_back(
      make_user({.name = "Rich Twit", .privilege = Twit, .last_call = "01 Jan 80", .credit = 100}));
  const std::string original = user_file_bytes(users);
  const std::string archive =
      user_file_bytes({make_user({.name = "Old Timer", .last_call = "01 Jan 80"})});
  write_file_bytes("USER.BBS", original);
  write_file_bytes("USER.OLD", archive);
  for (const char* purge : {"", "-P"}) {
    SCOPED_TRACE(purge);
    // With the dash, -N is the dry run switch; a plain N would set the period of Normal users to
    // 0.
    ASSERT_EQ(run({"-N", purge}), NixExit::Done);
    EXPECT_EQ(
        out.str(),
        std::string("File has 6 entries.\n\n") +
            (*purge ? "Would move to USER.OLD:\n" : "Would mark as deleted:\n") +
            "Record  Name                                 Level        Last call              Age\n"
            "     0  Alexander Maximilian Smithson        Twit         16 Sep 89  20:00:00     15\n"
            "     1  Ann Lee                              Normal       01 Jul 89               92\n"
            "     3  Cy Ng                                Disgrace     never called         never\n"
            "\n"
            "Level         Users  To delete   Kept\n"
            "Twit              3          1      2\n"
            "Disgrace          1          1      0\n"
            "Normal            1          1      0\n"
            "Privileged        0          0      0\n"
            "Extra             0          0      0\n"
            "Asst. Sysop       0          0      0\n"
            "Sysop             0          0      0\n"
            "Hidden            0          0      0\n"
            "Other             1          0      1\n"
            "Total             6          3      3\n");
    // No USER.BAK or USER.$$$ may appear, and with -P the archive must not grow.
    EXPECT_EQ(file_names(dir.path()), (std::set<std::string>{"USER.BBS", "USER.OLD"}));
    EXPECT_EQ(read_file_bytes("USER.BBS"), original);
    EXPECT_EQ(read_file_bytes("USER.OLD"), archive);
  }
}

// This Sysop never called but has no period, so the list is empty. One sentence takes the place of
// the heading and list, and the table of levels still follows.
TEST_F(Pass, DryRunWhenNobodyGoes) {
  write_file_bytes("USER.BBS",
                   user_file_bytes({make_user({.name = "Sy Sop", .privilege = Sysop})}));
  ASSERT_EQ(run({"-N"}), NixExit::Done);
  // Only the text around the sentence is matched, so the whole output is printed if the match
  // fails.
  EXPECT_NE(out.str().find("\nNobody would be deleted.\n\nLevel"), std::string::npos) << out.str();
}

}  // namespace
