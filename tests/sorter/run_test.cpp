// The built RAV_TESK in scratch folders: what it prints, its exit code and
// the files it leaves.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "sorter_fixture.h"

namespace {

using testing::EndsWith;
using testing::HasSubstr;
using testing::Not;

const std::string USAGE =
    "RAV_TESK: sorts the user file of an Opus board, written for its sysops.\n"
    "\n"
    "RAV_TESK [-s#] [-b] [keys]\n"
    "   RAV_TESK will sort a USER.BBS file by several criteria. You\n"
    "determine what the sort order is by specifying one or more sort\n"
    "keys. Each key is followed by a plus (+) or minus (-) sign, which\n"
    "specifies either an ascending or descending sort, respectively.\n"
    "Any or all keys may be specified in any order. Valid keys are:\n"
    "  C : number of calls\n"
    "  D : date of last call\n"
    "  L : kilobytes of downloads\n"
    "  N : user name (first/last)\n"
    "  S : surname (last/first)\n"
    "  U : kilobytes of uploads\n"
    "  V : user's privilege level\n"
    "Each key must be followed immediatly by a + or - with no intervening spaces.\n"
    "Default key order is: 'C-D-V-U-L+S+'.\n"
    "   RAV_TESK will also sort #.BBS files if the -B parameter is\n"
    "invoked. These are files Opus displays to users by record number.\n"
    "   -S specifies how many entries to skip when sorting. Default is 1.\n"
    "   See RAV_TESK.DOC and Opus documentation for more details.\n";

// Under the built-in keys these six come out as 0, 4, 3, 1, 5, 2: record 0
// is skipped (though marked deleted), the two with 30 calls go first with
// the more recent caller (a year 25 is 2025) ahead, the two identical ones
// keep their order, and the marked record 2 goes last.
std::vector<TestUser> six_users() {
  return {
      {.name = "Sysop Boss", .calls = 1, .date = "01 Jan 89", .privilege = 10, .deleted = true},
      {.name = "Ann Lee", .calls = 10, .date = "01 Jan 89"},
      {.name = "Bob Ray", .calls = 30, .date = "05 May 25", .deleted = true},
      {.name = "Cid Moe", .calls = 30, .date = "02 Jan 89"},
      {.name = "Dee Kay", .calls = 30, .date = "02 Jan 25"},
      {.name = "Ann Lee", .calls = 10, .date = "01 Jan 89", .tag = "the twin"},
  };
}

// What USER.OLD holds before a run.
const std::string ARCHIVED_USER = record_bytes({.name = "Gone Away", .tag = "archived earlier"});

const std::string SORTING =
    "File has 6 entries. Reading old file...\n Skipping 1 entries. Sorting...";

TEST(SorterRun, UsageComesAloneWithoutTheBanner) {
  for (const char* ask : {"?", "?x", "-?", "/?", "--help"}) {
    ScratchFolder dir;
    ProgramRun r = dir.run({ask, "C+"});
    EXPECT_EQ(r.out, USAGE) << ask;
    EXPECT_EQ(r.err, "") << ask;
    EXPECT_EQ(r.code, 0) << ask;
  }
  ScratchFolder dir;
  ProgramRun r = dir.run({"--version"});
  EXPECT_EQ(r.out, BANNER);
  EXPECT_EQ(r.code, 0);
}

TEST(SorterRun, InvalidItemEndsTheRunBeforeAnyFileIsTouched) {
  ScratchFolder dir;
  std::vector<std::string> records = dir.write_users(six_users());
  ProgramRun r = dir.run({"-b", "x", "?"});
  EXPECT_EQ(r.out, BANNER);
  EXPECT_EQ(r.err, "Invalid sort criterion: x.");
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(dir.files(), (std::map<std::string, std::string>{
                             {"USER.BBS", join_records(records, {0, 1, 2, 3, 4, 5})}}));
}

struct ModeCase {
  std::vector<std::string> args;
  std::vector<std::size_t> new_order;
  std::string purge_file;  // empty: none is written
  std::vector<std::size_t> purged;
  std::string output;  // after the sorting line
};

const ModeCase MODE_CASES[] = {
    {{}, {0, 4, 3, 1, 5, 2}, "", {}, " Writing new file... Renaming... done.\n"},
    {{"-!-"}, {0, 4, 3, 1, 5}, "", {}, " Writing new file... Renaming... done.\n"},
    {{"-!"}, {0, 4, 3, 1, 5}, "USER.OLD", {2},
     " Writing new file...\n Writing 1 purged records to USER.OLD... Renaming... done.\n"},
    {{"-!+ARCHIVE.DAT"}, {0, 4, 3, 1, 5}, "ARCHIVE.DAT", {2},
     " Writing new file...\n Writing 1 purged records to ARCHIVE.DAT... Renaming... done.\n"},
};

void PrintTo(const ModeCase& c, std::ostream* os) {
  if (c.args.empty()) *os << "(no arguments)";
  for (const std::string& a : c.args) *os << "'" << a << "' ";
}

class PurgeModes : public testing::TestWithParam<ModeCase> {};

// The marked record 0 stands among the unsorted leading records: it stays
// in its place in every mode, and only the marked record of the sorted
// range leaves the file.
TEST_P(PurgeModes, WriteTheSortedFileAndKeepTheOldOneAsBackup) {
  const ModeCase& c = GetParam();
  ScratchFolder dir;
  std::vector<std::string> records = dir.write_users(six_users());
  const std::string earlier = ARCHIVED_USER;
  if (!c.purge_file.empty()) dir.write("USER.OLD", earlier);
  ProgramRun r = dir.run(c.args);
  EXPECT_EQ(r.out, BANNER + SORTING + c.output);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.code, 0);

  std::map<std::string, std::string> expected = {
      {"USER.BBS", join_records(records, c.new_order)},
      {"USER.BAK", join_records(records, {0, 1, 2, 3, 4, 5})}};
  if (!c.purge_file.empty()) {
    expected["USER.OLD"] = earlier;
    // Appended in sorted order with the mark still set: in the archive it
    // means selected for transfer back.
    expected[c.purge_file] += join_records(records, c.purged);
  }
  EXPECT_EQ(dir.files(), expected);
}

INSTANTIATE_TEST_SUITE_P(Table, PurgeModes, testing::ValuesIn(MODE_CASES));

TEST(SorterRun, GivenKeysReplaceTheBuiltInList) {
  ScratchFolder dir;
  std::vector<std::string> records = dir.write_users(six_users());
  // Surname first, then first name; the two Ann Lees keep their order.
  ProgramRun r = dir.run({"s+", "-s0N+"});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(dir.read("USER.BBS"), join_records(records, {4, 1, 5, 3, 0, 2}));
}

TEST(SorterRun, RecordsThatTieKeepTheirOrder) {
  ScratchFolder dir;
  std::vector<TestUser> users;
  std::vector<std::size_t> fewer_calls, more_calls;
  for (std::size_t i = 0; i < 60; ++i) {
    users.push_back({.calls = static_cast<std::uint16_t>(i % 3 == 0 ? 2 : 1),
                     .tag = "record " + std::to_string(i)});
    (i % 3 == 0 ? more_calls : fewer_calls).push_back(i);
  }
  std::vector<std::string> records = dir.write_users(users);
  ASSERT_EQ(dir.run({"-s0", "C+"}).code, 0);
  fewer_calls.insert(fewer_calls.end(), more_calls.begin(), more_calls.end());
  EXPECT_EQ(dir.read("USER.BBS"), join_records(records, fewer_calls));
}

TEST(SorterRun, ArchiveWithNothingMarkedCreatesNoPurgeFile) {
  ScratchFolder dir;
  std::vector<std::string> records =
      dir.write_users({{.name = "A B", .calls = 1}, {.name = "C D", .calls = 2},
                       {.name = "E F", .calls = 3}});
  ProgramRun r = dir.run({"-!"});
  EXPECT_EQ(r.out, BANNER +
                       "File has 3 entries. Reading old file...\n Skipping 1 entries. Sorting..."
                       " Writing new file... Renaming... done.\n");
  EXPECT_EQ(dir.read("USER.BBS"), join_records(records, {0, 2, 1}));
  EXPECT_FALSE(dir.exists("USER.OLD"));
}

TEST(SorterRun, EveryRecordPurgedLeavesAnEmptyUserFile) {
  ScratchFolder dir;
  std::vector<std::string> records = dir.write_users(
      {{.name = "A B", .calls = 1, .deleted = true}, {.name = "C D", .calls = 2, .deleted = true}});
  ProgramRun r = dir.run({"-s0", "-!"});
  EXPECT_EQ(r.out, BANNER +
                       "File has 2 entries. Reading old file...\n Skipping 0 entries. Sorting..."
                       " Writing new file...\n Writing 2 purged records to USER.OLD..."
                       " Renaming... done.\n");
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(dir.read("USER.BBS"), "");
  EXPECT_EQ(dir.read("USER.OLD"), join_records(records, {1, 0}));
}

TEST(SorterRun, TrailingBytesAreDroppedAndKeptInTheBackup) {
  ScratchFolder dir;
  std::vector<std::string> records =
      dir.write_users({{.name = "A B", .calls = 1}, {.name = "C D", .calls = 2},
                       {.name = "E F", .calls = 3}});
  std::string original = join_records(records, {0, 1, 2}) + std::string(100, 'x');
  dir.write("USER.BBS", original);
  ProgramRun r = dir.run({});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(dir.read("USER.BBS"), join_records(records, {0, 2, 1}));
  EXPECT_EQ(dir.read("USER.BAK"), original);
}

struct EndingCase {
  const char* what;
  std::vector<std::string> args;
  std::string user_file;  // bytes of USER.BBS; "-" for none
  std::string out, err;   // out after the banner
  int code;
};

const std::string TWO_SORTED = record_bytes({.name = "A B", .calls = 9}) +
                               record_bytes({.name = "C D", .calls = 5, .deleted = true});

const EndingCase ENDING_CASES[] = {
    {"no user file", {}, "-", "Cannot open file USER.BBS!\n", "", 2},
    {"empty", {}, "", "Empty file.\n", "", 1},
    {"less than a record", {}, std::string(179, 'a'), "Empty file.\n", "", 1},
    {"one record and a part", {}, std::string(359, 'a'),
     "File has 1 entries. Reading old file...", "\nSkipping all entries. Nothing done.\n", 0},
    {"skip all by -s-1", {"-s-1"}, TWO_SORTED, "File has 2 entries. Reading old file...",
     "\nSkipping all entries. Nothing done.\n", 0},
    {"in order already", {"-s0"}, TWO_SORTED,
     "File has 2 entries. Reading old file...\n Skipping 0 entries. Sorting...\n"
     "File already sorted! Nothing done.\n",
     "", 0},
    {"marked record already last, purging", {"-s0", "-!", "-b"}, TWO_SORTED,
     "File has 2 entries. Reading old file...\n Skipping 0 entries. Sorting...\n"
     "File already sorted! Nothing done.\n",
     "", 0},
    {"ties in order already", {"-s0", "V+"}, TWO_SORTED.substr(0, 180) + TWO_SORTED.substr(0, 180),
     "File has 2 entries. Reading old file...\n Skipping 0 entries. Sorting...\n"
     "File already sorted! Nothing done.\n",
     "", 0},
};

void PrintTo(const EndingCase& c, std::ostream* os) { *os << c.what; }

class EarlyEndings : public testing::TestWithParam<EndingCase> {};

TEST_P(EarlyEndings, LeaveEveryFileAsItWas) {
  const EndingCase& c = GetParam();
  ScratchFolder dir;
  if (c.user_file != "-") dir.write("USER.BBS", c.user_file);
  dir.write("1.BBS", "message");
  std::map<std::string, std::string> before = dir.files();
  ProgramRun r = dir.run(c.args);
  EXPECT_EQ(r.out, BANNER + c.out) << c.what;
  EXPECT_EQ(r.err, c.err) << c.what;
  EXPECT_EQ(r.code, c.code) << c.what;
  EXPECT_EQ(dir.files(), before) << c.what;
}

INSTANTIATE_TEST_SUITE_P(Table, EarlyEndings, testing::ValuesIn(ENDING_CASES));

TEST(SorterRun, RefusesFilesLargerThanItsCount) {
  ScratchFolder dir;
  dir.write("USER.BBS", "");
  std::filesystem::resize_file(dir.file("USER.BBS"), 65536 * 180);
  ProgramRun r = dir.run({});
  EXPECT_EQ(r.out, BANNER +
                       "USER.BBS has 65536 entries, more than the 65535 this program can handle.\n"
                       "USER.BBS was left unchanged.\n");
  EXPECT_EQ(r.code, 1);
  EXPECT_FALSE(dir.exists("USER.BAK"));
}

TEST(SorterRun, SwapThatCannotHappenIsNotReportedDone) {
  ScratchFolder dir;
  std::vector<std::string> records = dir.write_users(six_users());
  // A backup that cannot be deleted blocks the renames.
  std::filesystem::create_directories(dir.file("USER.BAK/keep"));
  dir.write("4.BBS", "message of record 4");
  ProgramRun r = dir.run({"-b"});
  EXPECT_THAT(r.out, HasSubstr(" Writing new file... Renaming...\n"));
  EXPECT_THAT(r.out, EndsWith("USER.BBS was left unchanged; the new contents are in USER.$$$.\n"));
  EXPECT_THAT(r.out, Not(HasSubstr("done")));
  EXPECT_EQ(r.code, 4);
  EXPECT_EQ(dir.read("USER.BBS"), join_records(records, {0, 1, 2, 3, 4, 5}));
  EXPECT_EQ(dir.read("USER.$$$"), join_records(records, {0, 4, 3, 1, 5, 2}));
  EXPECT_EQ(dir.read("4.BBS"), "message of record 4");
}

struct FaultCase {
  const char* op;
  int at;
  std::vector<std::string> args;
  std::string tail;  // the end of standard output
  int code;
};

// With six_users and an existing USER.OLD.  The load maps USER.BBS, its
// one read, and the write fetches the records from that mapping; the purge
// file is opened third, and its records are written and synced after the
// journal of the move (one write, a sync of the file and one of the
// folder).
const FaultCase FAULT_CASES[] = {
    {"open", 1, {}, "Cannot open file USER.BBS!\n", 2},
    {"read", 1, {}, "Reading old file...Error reading USER.BBS.\n", 3},
    {"open", 2, {}, " Writing new file...\nError: cannot open file USER.$$$!\n"
                    "Original USER.BBS was left unchanged.\n", 3},
    {"write", 1, {}, " Writing new file...\nError writing USER.$$$.\n"
                     "Original USER.BBS was left unchanged.\n", 4},
    {"sync", 1, {}, " Writing new file...\nError writing USER.$$$.\n"
                    "Original USER.BBS was left unchanged.\n", 4},
    {"open", 3, {"-!"}, "\n Writing 1 purged records to USER.OLD...\n"
                        "Error: cannot open file USER.OLD!\n"
                        "Original USER.BBS was left unchanged.\n", 3},
    {"write", 3, {"-!"}, "\n Writing 1 purged records to USER.OLD...\nError writing USER.OLD.\n"
                         "Original USER.BBS was left unchanged.\n", 4},
    {"sync", 4, {"-!"}, "\n Writing 1 purged records to USER.OLD...\nError writing USER.OLD.\n"
                        "Original USER.BBS was left unchanged.\n", 4},
    {"write", 3, {"-!NEW.OLD"}, "\n Writing 1 purged records to NEW.OLD...\n"
                                "Error writing NEW.OLD.\n"
                                "Original USER.BBS was left unchanged.\n", 4},
    {"rename", 1, {"-b"}, "USER.BBS was left unchanged; the new contents are in USER.$$$.\n", 4},
};

void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.op << " " << c.at; }

class Faults : public testing::TestWithParam<FaultCase> {};

TEST_P(Faults, LeaveUserFileAndArchiveAsTheyWere) {
  const FaultCase& c = GetParam();
  ScratchFolder dir;
  std::vector<std::string> records = dir.write_users(six_users());
  dir.write("USER.OLD", ARCHIVED_USER);
  dir.write("4.BBS", "message of record 4");
  std::map<std::string, std::string> before = dir.files();
  ProgramRun r = dir.run(c.args, {"USERBBS_FAIL_OP=" + std::string(c.op),
                                  "USERBBS_FAIL_AT=" + std::to_string(c.at)});
  SCOPED_TRACE(std::string(c.op) + " " + std::to_string(c.at));
  EXPECT_THAT(r.out, EndsWith(c.tail));
  EXPECT_THAT(r.out, Not(HasSubstr("done")));
  EXPECT_EQ(r.code, c.code);
  std::map<std::string, std::string> after = dir.files();
  // A swap that never began leaves the finished file for the operator.
  if (after.count("USER.$$$")) {
    EXPECT_EQ(std::string(c.op), "rename");
    after.erase("USER.$$$");
  }
  EXPECT_EQ(after, before);
}

INSTANTIATE_TEST_SUITE_P(Table, Faults, testing::ValuesIn(FAULT_CASES));

// The swap renames USER.BBS and deletes USER.BAK: purged users appended to
// any file of the set would be lost with it.
TEST(SorterRun, RefusesToArchiveIntoTheFilesOfTheSwap) {
  for (std::string name : {"USER.BBS", "USER.$$$", "USER.BAK", "./USER.BAK"}) {
    ScratchFolder dir;
    dir.write_users(six_users());
    dir.write("USER.BAK", "the backup");
    std::map<std::string, std::string> before = dir.files();
    ProgramRun r = dir.run({"-!" + name});
    EXPECT_THAT(r.out, EndsWith("\n Writing 1 purged records to " + name +
                                "...\nError: cannot open file " + name +
                                "!\nOriginal USER.BBS was left unchanged.\n"));
    EXPECT_EQ(r.code, 3);
    EXPECT_EQ(dir.files(), before) << name;
  }
}

TEST(SorterRun, SwapThatMayNotLastStillMovesTheMessageFiles) {
  ScratchFolder dir;
  std::vector<std::string> records = dir.write_users(six_users());
  dir.write("4.BBS", "message of record 4");
  // The first sync is USER.$$$, the second the directory after the renames.
  ProgramRun r = dir.run({"-b"}, {"USERBBS_FAIL_OP=sync", "USERBBS_FAIL_AT=2"});
  EXPECT_THAT(r.out, HasSubstr("may not survive a power loss.\n"
                               "Renaming #.BBS files... found 1 files... done.\n"));
  EXPECT_EQ(r.code, 4);
  EXPECT_EQ(dir.read("USER.BBS"), join_records(records, {0, 4, 3, 1, 5, 2}));
  EXPECT_EQ(dir.read("1.BBS"), "message of record 4");
  EXPECT_FALSE(dir.exists("4.BBS"));
}

}  // namespace
