// SPDX-License-Identifier: MIT
// RAV_NIX as the sysop's batch file runs it: the built program in a scratch
// folder, checked by its standard output, standard error, exit code and the
// files it leaves, byte for byte.  Dates are relative to the real today.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "common/version.h"
#include "tests/deleter/expected_records.h"
#include "tests/support/program_run.h"
#include "tests/support/program_texts.h"
#include "tests/support/scratch_dir.h"

namespace {

using Files = std::map<std::string, std::string>;
using Env = std::vector<std::pair<std::string, std::string>>;

// Runs RAV_NIX in the current directory (the test's scratch folder).
ProgramRun run_nix(const std::vector<std::string>& args, const Env& env = {}) {
  RunOptions options;
  // Each pair becomes one NAME=value string. The fault rows below use this to make a chosen file
  // operation of the program fail.
  for (const auto& [name, value] : env) options.env.push_back(name + "=" + value);
  return run_program(RAV_NIX_PATH, args, ".", options);
}

void put_files(const Files& files) {
  for (const auto& [name, bytes] : files) {
    // The text "<folder>" stands for a directory instead of file contents. files_in must report a
    // directory the same way, because the expected maps below use the same marker.
    if (bytes == "<folder>") {
      std::filesystem::create_directory(name);
    } else {
      write_file_bytes(name, bytes);
    }
  }
}

// The table a run echoes when no letter argument changes it. A limit is the last day a user is
// still kept: with T = 14 the caller of 14 days ago stays and the one of 15 days ago goes.
const std::string DEFAULT_TABLE =
    "T = 14\nD = 30\nN = 90\nP = 180\n"
    "E = don't delete\nA = don't delete\nS = don't delete\nH = don't delete\n";

// Who the runs below work on.  The two-digit years of recent dates are this
// century's, so the recent callers must stay.
// clang-format off
const std::vector<UserRecord> USERS = {
    make_user({.name = "Twit Fourteen", .privilege = Twit, .last_call = call_date_days_ago(14)}),
    make_user({.name = "Twit Fifteen Days Ago", .privilege = Twit, .last_call = call_date_days_ago(15)}),
    make_user({.name = "Normal Recent", .privilege = Normal, .last_call = call_date_days_ago(10),
               .status = STATUS_MARK}),
    make_user({.name = "Normal Old", .privilege = Normal, .last_call = call_date_days_ago(91)}),
    make_user({.name = "Twit With Credit", .privilege = Twit, .last_call = call_date_days_ago(400),
               .credit = 250}),
    make_user({.name = "Twit In Debt", .privilege = Twit, .last_call = call_date_days_ago(400), .debit = 75}),
    make_user({.name = "Sysop Ancient", .privilege = Sysop, .last_call = "01 Jan 80  10:00:00"}),
    make_user({.name = "Never Called", .privilege = Disgrace, .last_call = ""}),
};
// clang-format on
const std::string STRAY(100, '\x7f');
// What USER.OLD holds before a run. Purged users must be added behind this record, and a run that
// fails must leave it as the only one.
const std::string ARCHIVE = user_file_bytes({make_user({.name = "Gone Before",
                                                        .privilege = Normal,
                                                        .last_call = "01 Jan 90",
                                                        .status = STATUS_MARK})});

// Builds the progress text for the deleted users in file order. Each name ends in a carriage
// return, so the next one is written over it and needs blanks to cover a longer predecessor.
// "Normal Old" (10 characters) after "Twit Fifteen Days Ago" (21) gets 11 blanks; "Never Called"
// after that gets none.
std::string progress(const std::vector<std::string>& names) {
  std::string s;
  std::size_t last = 0;
  for (const std::string& n : names) {
    s += "Deleting " + n + std::string(last > n.size() ? last - n.size() : 0, ' ') + "\r";
    last = n.size();
  }
  return s;
}

class RavNix : public ::testing::Test {
 protected:
  ScratchDir dir;
};

TEST_F(RavNix, HelpRequestsChangeNothing) {
  const Files before = {{"USER.BBS", user_file_bytes(USERS)}};
  // The question mark counts at the start of the first argument or behind a dash or slash, and
  // text after it does not matter. The -P that follows must have no effect, or the users due for
  // deletion would leave USER.BBS.
  for (const char* first : {"?", "?x", "--help", "-?", "/?"}) {
    SCOPED_TRACE(first);
    put_files(before);
    ProgramRun o = run_nix({first, "-P"});
    EXPECT_EQ(o.code, 0);
    EXPECT_EQ(o.out, NIX_HELP);
    EXPECT_EQ(o.err, "");
    EXPECT_EQ(files_in(dir.path()), before);
  }
  ProgramRun o = run_nix({"--version"});
  EXPECT_EQ(o.code, 0);
  EXPECT_EQ(o.out, version_line("RAV_NIX") + "\n");
  EXPECT_EQ(files_in(dir.path()), before);
}

TEST_F(RavNix, MixedSyntaxIsRefusedOnStandardError) {
  const Files before = {{"USER.BBS", user_file_bytes(USERS)}};
  put_files(before);
  // A letter with a number and a bare number are two ways to give limits, and they are refused
  // together in either order. The banner still goes to standard output; only the complaint goes to
  // standard error.
  for (std::vector<std::string> args : {std::vector<std::string>{"T10", "20"}, {"20", "T10"}}) {
    ProgramRun o = run_nix(args);
    EXPECT_EQ(o.code, 1);
    EXPECT_EQ(o.out, NIX_BANNER);
    EXPECT_EQ(o.err, "Invalid mixture of syntax types.\n");
    EXPECT_EQ(files_in(dir.path()), before);
  }
}

// Each row names the users (by index into USERS) that the run deletes.
TEST_F(RavNix, RetentionRuns) {
  // With the default table users 1 and 3 are one day over their limits, and user 7 goes because an
  // empty date counts as too old. Users 4 and 5 are long overdue but stay for their credit and
  // debit until -$ ignores those. With t13 and N9, user 0 (14 days) and user 2 (10 days) go as
  // well. User 6 stays in each row, since S is never deleted.
  struct Case {
    std::vector<std::string> args;
    std::string echo;
    std::set<std::size_t> deleted;
    bool purge;
  };
  // clang-format off
  const Case cases[] = {
      {{}, DEFAULT_TABLE, {1, 3, 7}, false},
      {{"-R"}, "Restore before processing\n" + DEFAULT_TABLE, {1, 3, 7}, false},
      {{"-$"}, "Ignore credit/debit\n" + DEFAULT_TABLE, {1, 3, 4, 5, 7}, false},
      {{"-P"}, "Purge deleted users\n" + DEFAULT_TABLE, {1, 3, 7}, true},
      {{"t13", "N9"},
       "T = 13\nD = 30\nN = 9\nP = 180\nE = don't delete\nA = don't delete\nS = don't delete\nH = don't delete\n",
       {0, 1, 2, 3, 7}, false},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.echo);
    for (const std::string& name : file_names(dir.path())) std::filesystem::remove(name);
    // The 100 stray bytes are less than one 180-byte record, so the run still counts 8 entries.
    // The rewritten USER.BBS loses them, while USER.BAK keeps the original with them.
    const std::string original = user_file_bytes(USERS) + STRAY;
    put_files({{"USER.BBS", original}, {"USER.OLD", ARCHIVE}});

    std::vector<UserRecord> bbs, old;
    std::vector<std::string> names;
    // Works out the expected files in the order of USERS. A deleted user either stays in place
    // with the mark or, when purging, moves to USER.OLD; the progress text names him in both
    // cases.
    for (std::size_t i = 0; i < USERS.size(); ++i) {
      if (!c.deleted.count(i)) {
        bbs.push_back(kept(USERS[i]));
        continue;
      }
      names.push_back(text_of(USERS[i].name));
      if (c.purge) {
        old.push_back(purged(USERS[i]));
      } else {
        bbs.push_back(marked(USERS[i]));
      }
    }

    ProgramRun o = run_nix(c.args);
    EXPECT_EQ(o.code, 0);
    EXPECT_EQ(o.err, "");
    EXPECT_EQ(o.out, NIX_BANNER + c.echo + "File has 8 entries.\n" + progress(names) +
                         "\n Renaming... done.\n");
    // Without -P the old list is empty, so USER.OLD must come out exactly as it went in. With -P
    // it grows from one record to four and USER.BBS shrinks from eight to five. USER.$$$ must be
    // gone, having become USER.BBS.
    EXPECT_EQ(files_in(dir.path()), (Files{{"USER.BBS", user_file_bytes(bbs)},
                                           {"USER.BAK", original},
                                           {"USER.OLD", ARCHIVE + user_file_bytes(old)}}));
  }
}

// The outcomes that stop a run, and the mended ones: a failed read, write,
// flush or sync stops the run with everything as it was; a swap that cannot
// happen says so.
TEST_F(RavNix, RunsThatStop) {
  const std::string original = user_file_bytes(USERS);
  const std::string entries = "File has 8 entries.\n";
  const std::string untouched = ".\nUSER.BBS was left unchanged; nobody was deleted.\n";
  // The exit codes fall into three groups: 1 when the record count is zero or too large to work
  // on, 2 when USER.BBS cannot be opened, and 3 when something fails after the entries were
  // counted.
  struct Case {
    const char* what;
    Files before;
    std::vector<std::string> args{};
    // USERBBS_FAIL_OP names the kind of operation and USERBBS_FAIL_AT which one of that kind
    // fails. Opens come in the order USER.BBS, USER.$$$, USER.OLD, and the last is reached only
    // with -P.
    Env env{};
    int code;
    std::string out;  // after the banner
    Files after;
  };
  const Files plain = {{"USER.BBS", original}, {"USER.OLD", ARCHIVE}};
  const std::string purge = "Purge deleted users\n" + DEFAULT_TABLE;
  // A row that fails at a late write or at the sync has already shown all three names. The row
  // whose first read fails has shown none.
  const std::string three = progress({"Twit Fifteen Days Ago", "Normal Old", "Never Called"});
  // A limit of 0 switches deletion off for that letter, and the letters not given keep their
  // defaults. P stays at 180, but no user in USERS has that level, so nobody is deleted and no
  // progress text appears.
  const std::string only_p =
      "T = don't delete\nD = don't delete\nN = don't delete\nP = 180\n"
      "E = don't delete\nA = don't delete\nS = don't delete\nH = don't delete\n";
  // clang-format off
  const Case cases[] = {
      {.what = "no USER.BBS",
       .before = {},
       .code = 2,
       .out = DEFAULT_TABLE + "Cannot open file USER.BBS!\nError: cannot open USER.BBS: No such file or directory.\n",
       .after = {}},
      {.what = "empty USER.BBS",
       .before = {{"USER.BBS", ""}},
       .code = 1,
       .out = DEFAULT_TABLE + "Empty file.\n",
       .after = {{"USER.BBS", ""}}},
      {.what = "stray bytes only",
       .before = {{"USER.BBS", STRAY}},
       .code = 1,
       .out = DEFAULT_TABLE + "Empty file.\n",
       .after = {{"USER.BBS", STRAY}}},
      {.what = "USER.$$$ cannot be created",
       .before = {{"USER.BBS", original}, {"USER.$$$", "<folder>"}},
       .code = 3,
       .out = DEFAULT_TABLE + entries + "Cannot open file USER.$$$!\nError: USER.$$$ is a folder, not a plain file.\n",
       .after = {{"USER.BBS", original}, {"USER.$$$", "<folder>"}}},
      {.what = "USER.OLD cannot be opened",
       .before = {{"USER.BBS", original}, {"USER.OLD", "<folder>"}},
       .args = {"-P"},
       .code = 3,
       .out = purge + entries + "Cannot open file USER.OLD!\nError: USER.OLD is a folder, not a plain file.\n",
       .after = {{"USER.BBS", original}, {"USER.OLD", "<folder>"}}},
      // A refusal and a fault of the system alike carry the reason.
      {.what = "USER.BBS cannot be opened",
       .before = plain,
       .env = {{"USERBBS_FAIL_OP", "open"}, {"USERBBS_FAIL_AT", "1"}},
       .code = 2,
       .out = DEFAULT_TABLE + "Cannot open file USER.BBS!\nError: cannot open USER.BBS: Input/output error.\n",
       .after = plain},
      {.what = "USER.$$$ cannot be opened",
       .before = plain,
       .env = {{"USERBBS_FAIL_OP", "open"}, {"USERBBS_FAIL_AT", "2"}},
       .code = 3,
       .out = DEFAULT_TABLE + entries + "Cannot open file USER.$$$!\nError: cannot open USER.$$$: Input/output error.\n",
       .after = plain},
      {.what = "USER.OLD cannot be opened for a fault",
       .before = plain,
       .args = {"-P"},
       .env = {{"USERBBS_FAIL_OP", "open"}, {"USERBBS_FAIL_AT", "3"}},
       .code = 3,
       .out = purge + entries + "Cannot open file USER.OLD!\nError: cannot open USER.OLD: Input/output error.\n",
       .after = plain},
      {.what = "a read fails",
       .before = plain,
       .args = {"-P"},
       .env = {{"USERBBS_FAIL_OP", "read"}, {"USERBBS_FAIL_AT", "1"}},
       .code = 3,
       .out = purge + entries + "\nError: cannot read USER.BBS: Input/output error" + untouched,
       .after = plain},
      // The third write, after USER.$$$ and the journal of the move, is the
      // first one to USER.OLD, which must be cut back.
      {.what = "a write fails",
       .before = plain,
       .args = {"-P"},
       .env = {{"USERBBS_FAIL_OP", "write"}, {"USERBBS_FAIL_AT", "3"}},
       .code = 3,
       .out = purge + entries + three + "\nError: cannot write USER.OLD: Input/output error" + untouched,
       .after = plain},
      {.what = "the sync of USER.$$$ fails",
       .before = plain,
       .env = {{"USERBBS_FAIL_OP", "sync"}, {"USERBBS_FAIL_AT", "1"}},
       .code = 3,
       .out = DEFAULT_TABLE + entries + three + "\nError: cannot sync USER.$$$: Input/output error" +
              untouched,
       .after = plain},
      {.what = "USER.BAK cannot be deleted",
       .before = {{"USER.BBS", original}, {"USER.BAK", "<folder>"}},
       .args = {"T0", "D0", "N0"},
       .code = 3,
       .out = only_p + entries +
              "\n Renaming...\nError: cannot delete USER.BAK: Is a directory.\n"
              "USER.BBS was left unchanged; the new contents are in USER.$$$.\n",
       .after = {{"USER.BBS", original},
                 {"USER.BAK", "<folder>"},
                 {"USER.$$$", user_file_bytes({kept(USERS[0]), kept(USERS[1]), kept(USERS[2]),
                                               kept(USERS[3]), kept(USERS[4]), kept(USERS[5]),
                                               kept(USERS[6]), kept(USERS[7])})}}},
      {.what = "more records than a 16-bit count",
       .before = {{"USER.BBS", std::string(65536 * 180, '\0')}},
       .code = 1,
       .out = DEFAULT_TABLE +
              "USER.BBS has 65536 entries, more than the 65535 this program can handle.\n"
              "USER.BBS was left unchanged.\n",
       .after = {{"USER.BBS", std::string(65536 * 180, '\0')}}},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const std::string& name : file_names(dir.path())) std::filesystem::remove_all(name);
    put_files(c.before);
    ProgramRun o = run_nix(c.args, c.env);
    EXPECT_EQ(o.code, c.code);
    EXPECT_EQ(o.out, NIX_BANNER + c.out);
    // Even the runs that fail report on standard output, unlike the refused arguments above.
    EXPECT_EQ(o.err, "");
    // Comparing the whole folder also catches leftovers. In the fault rows neither a half-written
    // USER.$$$ nor the journal of the move may remain.
    EXPECT_EQ(files_in(dir.path()), c.after);
  }
}

// On a generated board the dry run foretells the real run exactly: as many
// users go to USER.OLD as it listed, and everybody else stays.
TEST_F(RavNix, DryRunForetellsTheRunOnASampleBoard) {
  ASSERT_EQ(std::system((std::string(MKUSERS_PATH) + " -s 7 -o USER.BBS 3000").c_str()), 0);
  const std::string original = read_file_bytes("USER.BBS");
  ProgramRun dry = run_nix({"-N", "-P"});
  ASSERT_EQ(dry.code, 0) << dry.out;
  // Looks for the last line that begins with "Total"; the newline in the search text keeps the
  // word from matching in the middle of a line. The result is checked before it is used as an
  // offset into the text.
  std::size_t total_at = dry.out.rfind("\nTotal ");
  ASSERT_NE(total_at, std::string::npos) << dry.out;
  unsigned users = 0, to_delete = 0, kept_count = 0;
  ASSERT_EQ(
      std::sscanf(dry.out.c_str() + total_at, "\nTotal %u %u %u", &users, &to_delete, &kept_count),
      3);
  EXPECT_EQ(users, 3000u);
  // With nobody to delete, the comparison with the real run would prove little.
  EXPECT_GT(to_delete, 0u);
  EXPECT_EQ(read_file_bytes("USER.BBS"), original);

  ProgramRun run = run_nix({"-P"});
  ASSERT_EQ(run.code, 0) << run.out;
  // The folder had no USER.OLD before this run, so its size is the number of users moved times the
  // 180 bytes of a record.
  EXPECT_EQ(read_file_bytes("USER.OLD").size(), to_delete * 180u);
  EXPECT_EQ(read_file_bytes("USER.BBS").size(), kept_count * 180u);
  EXPECT_EQ(read_file_bytes("USER.BAK"), original);
}

}  // namespace
