// SPDX-License-Identifier: MIT
// The built RAV_TESK in scratch folders: what it prints, its exit code and
// the files it leaves.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>

#include "common/sort_key.h"
#include "common/version.h"
#include "tests/sorter/tesk_run.h"

namespace {

using testing::EndsWith;
using testing::HasSubstr;
using testing::Not;

// Under the built-in keys these six come out as 0, 4, 3, 1, 5, 2: record 0
// is skipped (though marked deleted), the two with 30 calls go first with
// the more recent caller (a year 25 is 2025) ahead, the two identical ones
// keep their order, and the marked record 2 goes last.
std::vector<UserFields> six_users() {
  // Records 1 and 5 differ in nothing but the address, which is what makes a swap of the two show
  // up in the file's bytes.
  return {
      {.name = "Sysop Boss",
       .times_called = 1,
       .privilege = 10,
       .last_call = "01 Jan 89",
       .status = MARKED},
      {.name = "Ann Lee", .times_called = 10, .last_call = "01 Jan 89"},
      {.name = "Bob Ray", .times_called = 30, .last_call = "05 May 25", .status = MARKED},
      {.name = "Cid Moe", .times_called = 30, .last_call = "02 Jan 89"},
      {.name = "Dee Kay", .times_called = 30, .last_call = "02 Jan 25"},
      {.name = "Ann Lee", .address = "the twin", .times_called = 10, .last_call = "01 Jan 89"},
  };
}

// What USER.OLD holds before a run.
const std::string ARCHIVED_USER = tesk_record({.name = "Gone Away", .address = "archived earlier"});

// Fits runs over six_users with the default skip of 1. It ends without a line break because the
// next progress text follows on the same line.
const std::string SORTING =
    "File has 6 entries. Reading old file...\n Skipping 1 entries. Sorting...";

// No USER.BBS is written here. A run that went on to open it would end with code 2, so code 0 and
// empty standard error show that help and version are answered first. The valid "C+" after the
// question does not change that.
TEST(SorterRun, UsageComesAloneWithoutTheBanner) {
  for (const char* ask : {"?", "?x", "-?", "/?", "--help"}) {
    ScratchDir dir;
    ProgramRun r = run_tesk({ask, "C+"});
    EXPECT_EQ(r.out, TESK_USAGE) << ask;
    EXPECT_EQ(r.err, "") << ask;
    EXPECT_EQ(r.code, 0) << ask;
  }
  ScratchDir dir;
  ProgramRun r = run_tesk({"--version"});
  // version_line gives the text without its line break, which the program adds.
  EXPECT_EQ(r.out, version_line("RAV_TESK") + "\n");
  EXPECT_EQ(r.code, 0);
}

// The "-b" is accepted, "x" is refused and ends the walk, and the "?" behind it is neither
// reported nor taken as a call for help, since it is not the first argument.
TEST(SorterRun, InvalidItemEndsTheRunBeforeAnyFileIsTouched) {
  ScratchDir dir;
  // The returned strings are the records in file order; join_records picks from them by index to
  // build the expected file.
  std::vector<std::string> records = write_user_bbs(six_users());
  ProgramRun r = run_tesk({"-b", "x", "?"});
  EXPECT_EQ(r.out, TESK_BANNER);
  EXPECT_EQ(r.err, "Invalid sort criterion: x.");
  EXPECT_EQ(r.code, 1);
  // Comparing the whole folder, not just USER.BBS, also rules out a stray backup or temporary
  // file.
  EXPECT_EQ(files_in(dir.path()), (std::map<std::string, std::string>{
                                      {"USER.BBS", join_records(records, {0, 1, 2, 3, 4, 5})}}));
}

struct ModeCase {
  std::vector<std::string> args;
  // Entry i is the old index of the record that ends up at position i. Purged records are missing
  // from it, so it can be shorter than the input.
  std::vector<std::size_t> new_order;
  std::string purge_file;  // empty: none is written
  // Old indices again, in the order in which the records are appended to the purge file.
  std::vector<std::size_t> purged;
  std::string output;  // after the sorting line
};

// clang-format off
const ModeCase MODE_CASES[] = {
    {{}, {0, 4, 3, 1, 5, 2}, "", {}, " Writing new file... Renaming... done.\n"},
    {{"-!-"}, {0, 4, 3, 1, 5}, "", {}, " Writing new file... Renaming... done.\n"},
    {{"-!"}, {0, 4, 3, 1, 5}, "USER.OLD", {2},
     " Writing new file...\n Writing 1 purged records to USER.OLD... Renaming... done.\n"},
    {{"-!+ARCHIVE.DAT"}, {0, 4, 3, 1, 5}, "ARCHIVE.DAT", {2},
     " Writing new file...\n Writing 1 purged records to ARCHIVE.DAT... Renaming... done.\n"},
};
// clang-format on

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
  ScratchDir dir;
  std::vector<std::string> records = write_user_bbs(six_users());
  const std::string earlier = ARCHIVED_USER;
  // The ARCHIVE.DAT row gets a USER.OLD as well, to show that naming another file leaves the
  // default archive alone.
  if (!c.purge_file.empty()) write_file_bytes("USER.OLD", earlier);
  ProgramRun r = run_tesk(c.args);
  EXPECT_EQ(r.out, TESK_BANNER + SORTING + c.output);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.code, 0);

  // The backup is the input in its old order, marked record included, whatever the mode did to the
  // new file.
  std::map<std::string, std::string> expected = {
      {"USER.BBS", join_records(records, c.new_order)},
      {"USER.BAK", join_records(records, {0, 1, 2, 3, 4, 5})}};
  // The earlier contents must be put in before the append. With USER.OLD the result is the old
  // user followed by record 2; with ARCHIVE.DAT the map starts a new empty entry, which then holds
  // record 2 alone.
  if (!c.purge_file.empty()) {
    expected["USER.OLD"] = earlier;
    // Appended in sorted order with the mark still set: in the archive it
    // means selected for transfer back.
    expected[c.purge_file] += join_records(records, c.purged);
  }
  EXPECT_EQ(files_in(dir.path()), expected);
}

INSTANTIATE_TEST_SUITE_P(Table, PurgeModes, testing::ValuesIn(MODE_CASES));

// The -s item takes the rest of its argument, so "-s0N+" sets the skip to 0 and adds no key; "s+"
// does the sorting. That gives Kay, Lee, Lee, Moe and then the marked Boss and Ray, or 4, 1, 5, 3,
// 0, 2. The skip of 0 is what lets record 0 leave its place.
TEST(SorterRun, GivenKeysReplaceTheBuiltInList) {
  ScratchDir dir;
  std::vector<std::string> records = write_user_bbs(six_users());
  // Surname first, then first name; the two Ann Lees keep their order.
  ProgramRun r = run_tesk({"s+", "-s0N+"});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(read_file_bytes("USER.BBS"), join_records(records, {4, 1, 5, 3, 0, 2}));
}

TEST(SorterRun, RecordsThatTieKeepTheirOrder) {
  ScratchDir dir;
  std::vector<UserFields> users;
  std::vector<std::size_t> fewer_calls, more_calls;
  for (std::size_t i = 0; i < 60; ++i) {
    // The address is unique and is no part of the key used here, so it shows which of the tied
    // records is which.
    users.push_back({.address = "record " + std::to_string(i),
                     .times_called = static_cast<std::uint16_t>(i % 3 == 0 ? 2 : 1)});
    (i % 3 == 0 ? more_calls : fewer_calls).push_back(i);
  }
  std::vector<std::string> records = write_user_bbs(users);
  ASSERT_EQ(run_tesk({"-s0", "C+"}).code, 0);
  // Under "C+" the 40 records with one call come before the 20 with two, each group in its input
  // order: 1, 2, 4, 5 and so on, then 0, 3, 6.
  fewer_calls.insert(fewer_calls.end(), more_calls.begin(), more_calls.end());
  EXPECT_EQ(read_file_bytes("USER.BBS"), join_records(records, fewer_calls));
}

// A file large enough for several threads to encode the keys, each its own
// part: the whole order is still that of one stable sort.
TEST(SorterRun, ALargeFileComesOutAsOneStableSortByTheKeys) {
  ScratchDir dir;
  // The fixed seed and plain remainders give the same data on each run and with each standard
  // library; the library's distributions may differ between implementations.
  std::mt19937 random(5);
  auto pick = [&](std::vector<std::string> choices) { return choices[random() % choices.size()]; };
  std::vector<UserFields> users(40000);
  for (std::size_t i = 0; i < users.size(); ++i) {
    UserFields& u = users[i];
    // The choices below allow at most 1800 different combinations besides the address. With 40000
    // records ties are certain, so an unstable sort or a wrong merge of the parts has plenty of
    // places to show.
    u.name = pick({"Al Bee", "al Bee", "Zed", "Ann Lee Kay", ""});
    u.address = "record " + std::to_string(i);
    u.last_call = pick({"", "01 Jan 89", "31 Dec 25", "01 Jan -3", "7 jul 99"});
    u.times_called = static_cast<std::uint16_t>(random() % 4);
    u.privilege = static_cast<std::int16_t>(random() % 3);
    u.status = random() % 9 == 0 ? MARKED : 0;
    // Going through int keeps the subtraction signed, for values of -1, 0 and 1.
    u.upload_kb = static_cast<std::int16_t>(static_cast<int>(random() % 3) - 1);
  }
  std::vector<std::string> records = write_user_bbs(users);
  std::vector<SortKey> keys;
  // The keys are made from the encoded records, so the expected order rests on what the file
  // really holds, not on the fields before encoding. The index fits 16 bits because 40000 is below
  // 65536.
  for (std::size_t i = 0; i < records.size(); ++i) {
    keys.push_back(
        make_sort_key(decode_record(record_at(records[i], 0)), static_cast<std::uint16_t>(i)));
  }
  std::vector<std::size_t> order(records.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  // Starting at the second element mirrors the default skip of 1: record 0 takes no part in the
  // sort.
  std::stable_sort(order.begin() + 1, order.end(), [&](std::size_t a, std::size_t b) {
    // The list is spelled out here because the run below gets no keys. If the program's built-in
    // list changes, this string has to change with it.
    return compare_keys(keys[a], keys[b], "C-D-V-U-L+S+") < 0;
  });
  ASSERT_EQ(run_tesk({}).code, 0);
  // A plain comparison on purpose: EXPECT_EQ would try to print two strings of 40000 times 180
  // bytes, about 7 MB each, when they differ.
  EXPECT_TRUE(read_file_bytes("USER.BBS") == join_records(records, order));
}

// With record 0 skipped, the other two change places because more calls come first. The order does
// change, so the run gets as far as writing, yet with nothing marked the line about purged records
// is absent too.
TEST(SorterRun, ArchiveWithNothingMarkedCreatesNoPurgeFile) {
  ScratchDir dir;
  std::vector<std::string> records = write_user_bbs({{.name = "A B", .times_called = 1},
                                                     {.name = "C D", .times_called = 2},
                                                     {.name = "E F", .times_called = 3}});
  ProgramRun r = run_tesk({"-!"});
  EXPECT_EQ(r.out, TESK_BANNER +
                       "File has 3 entries. Reading old file...\n Skipping 1 entries. Sorting..."
                       " Writing new file... Renaming... done.\n");
  EXPECT_EQ(read_file_bytes("USER.BBS"), join_records(records, {0, 2, 1}));
  EXPECT_FALSE(std::filesystem::exists("USER.OLD"));
}

// The skip of 0 matters: with the default of 1, record 0 would stay in the file. Both records are
// purged, and the archive gets them in sorted order, the one with two calls first, hence 1, 0.
TEST(SorterRun, EveryRecordPurgedLeavesAnEmptyUserFile) {
  ScratchDir dir;
  std::vector<std::string> records =
      write_user_bbs({{.name = "A B", .times_called = 1, .status = MARKED},
                      {.name = "C D", .times_called = 2, .status = MARKED}});
  ProgramRun r = run_tesk({"-s0", "-!"});
  EXPECT_EQ(r.out, TESK_BANNER +
                       "File has 2 entries. Reading old file...\n Skipping 0 entries. Sorting..."
                       " Writing new file...\n Writing 2 purged records to USER.OLD..."
                       " Renaming... done.\n");
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(read_file_bytes("USER.BBS"), "");
  EXPECT_EQ(read_file_bytes("USER.OLD"), join_records(records, {1, 0}));
}

TEST(SorterRun, TrailingBytesAreDroppedAndKeptInTheBackup) {
  ScratchDir dir;
  std::vector<std::string> records = write_user_bbs({{.name = "A B", .times_called = 1},
                                                     {.name = "C D", .times_called = 2},
                                                     {.name = "E F", .times_called = 3}});
  // Three records of 180 bytes and 100 more make 640 bytes, which is three whole entries and a
  // rest too short to count.
  std::string original = join_records(records, {0, 1, 2}) + std::string(100, 'x');
  write_file_bytes("USER.BBS", original);
  ProgramRun r = run_tesk({});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(read_file_bytes("USER.BBS"), join_records(records, {0, 2, 1}));
  // The backup is the old file itself, so it still has the 100 bytes that the new file lacks.
  EXPECT_EQ(read_file_bytes("USER.BAK"), original);
}

struct EndingCase {
  const char* what;
  std::vector<std::string> args;
  // Absence needs a mark of its own because an empty string already stands for a file of zero
  // bytes, which ends with code 1 instead of 2.
  std::string user_file;  // bytes of USER.BBS; "-" for none
  std::string out, err;   // out after the banner
  int code;
};

// In order under the built-in keys: nine calls before five, and the marked record last. The
// purging row relies on this too, since the check for an unchanged order comes before any purge
// and the marked record stays in the file. Must be defined before ENDING_CASES, which copies it.
const std::string TWO_SORTED = tesk_record({.name = "A B", .times_called = 9}) +
                               tesk_record({.name = "C D", .times_called = 5, .status = MARKED});

// clang-format off
const EndingCase ENDING_CASES[] = {
    {"no user file", {}, "-",
     "Cannot open file USER.BBS!\nError: cannot open USER.BBS: No such file or directory.\n", "", 2},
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
// clang-format on

void PrintTo(const EndingCase& c, std::ostream* os) { *os << c.what; }

class EarlyEndings : public testing::TestWithParam<EndingCase> {};

// None of these endings may write anything, whether the run stops for lack of a file, of whole
// records, of records to sort or of a change in order. The 359-byte row has one entry, and the
// default skip of 1 covers it; "-s-1" skips 65535, more than the two there are.
TEST_P(EarlyEndings, LeaveEveryFileAsItWas) {
  const EndingCase& c = GetParam();
  ScratchDir dir;
  if (c.user_file != "-") write_file_bytes("USER.BBS", c.user_file);
  // Gives the row with "-b" a message file that a mistaken renumbering could move or delete.
  write_file_bytes("1.BBS", "message");
  // Taken after both writes, so it holds the exact starting state, including a missing USER.BBS.
  std::map<std::string, std::string> before = files_in(dir.path());
  ProgramRun r = run_tesk(c.args);
  EXPECT_EQ(r.out, TESK_BANNER + c.out) << c.what;
  EXPECT_EQ(r.err, c.err) << c.what;
  EXPECT_EQ(r.code, c.code) << c.what;
  EXPECT_EQ(files_in(dir.path()), before) << c.what;
}

INSTANTIATE_TEST_SUITE_P(Table, EarlyEndings, testing::ValuesIn(ENDING_CASES));

TEST(SorterRun, RefusesFilesLargerThanItsCount) {
  ScratchDir dir;
  // resize_file needs an existing file, so an empty one is made first and then stretched with zero
  // bytes.
  write_file_bytes("USER.BBS", "");
  // One entry above the limit. In a 16-bit count 65536 would become 0, and the file would pass for
  // an empty one.
  std::filesystem::resize_file(dir.file("USER.BBS"), 65536 * 180);
  ProgramRun r = run_tesk({});
  EXPECT_EQ(r.out, TESK_BANNER +
                       "USER.BBS has 65536 entries, more than the 65535 this program can handle.\n"
                       "USER.BBS was left unchanged.\n");
  EXPECT_EQ(r.code, 1);
  EXPECT_FALSE(std::filesystem::exists("USER.BAK"));
}

// A new user file that was fully written but could not be put in place must not be announced as
// done, and the message files must not move either, or they would no longer match the old
// USER.BBS.
TEST(SorterRun, SwapThatCannotHappenIsNotReportedDone) {
  ScratchDir dir;
  std::vector<std::string> records = write_user_bbs(six_users());
  // A backup that cannot be deleted blocks the renames.
  std::filesystem::create_directories(dir.file("USER.BAK/keep"));
  // Record 4 goes to position 1, so a renumbering that ran in spite of the failure would turn this
  // file into 1.BBS.
  write_file_bytes("4.BBS", "message of record 4");
  ProgramRun r = run_tesk({"-b"});
  EXPECT_THAT(r.out, HasSubstr(" Writing new file... Renaming...\n"));
  EXPECT_THAT(r.out, EndsWith("USER.BBS was left unchanged; the new contents are in USER.$$$.\n"));
  EXPECT_THAT(r.out, Not(HasSubstr("done")));
  EXPECT_EQ(r.code, 4);
  EXPECT_EQ(read_file_bytes("USER.BBS"), join_records(records, {0, 1, 2, 3, 4, 5}));
  // The finished file is kept under its temporary name, with the complete new order in it.
  EXPECT_EQ(read_file_bytes("USER.$$$"), join_records(records, {0, 4, 3, 1, 5, 2}));
  EXPECT_EQ(read_file_bytes("4.BBS"), "message of record 4");
}

struct FaultCase {
  const char* op;
  // Counted from 1 for each kind of operation separately. When archiving, write 1 is USER.$$$,
  // write 2 the journal and write 3 the purge file; sync 1 is USER.$$$, syncs 2 and 3 are the
  // journal and its folder, and sync 4 is the purge file. An extra write or sync earlier in the
  // program shifts these numbers.
  int at;
  std::vector<std::string> args;
  std::string tail;  // the end of standard output
  // In this table 2 means that USER.BBS could not be opened, 3 that it could not be read or an
  // output file not opened, and 4 that a write, sync or rename failed.
  int code;
};

// With six_users and an existing USER.OLD.  The load maps USER.BBS, its
// one read, and the write fetches the records from that mapping; the purge
// file is opened third, and its records are written and synced after the
// journal of the move (one write, a sync of the file and one of the
// folder).
// clang-format off
const FaultCase FAULT_CASES[] = {
    {"open", 1, {}, "Cannot open file USER.BBS!\nError: cannot open USER.BBS: Input/output error.\n", 2},
    {"read", 1, {}, "Reading old file...Error reading USER.BBS.\nError: cannot read USER.BBS: Input/output error.\n", 3},
    {"open", 2, {}, " Writing new file...\nError: cannot open file USER.$$$!\n"
                    "Error: cannot open USER.$$$: Input/output error.\n"
                    "Original USER.BBS was left unchanged.\n", 3},
    {"write", 1, {}, " Writing new file...\nError writing USER.$$$.\nError: cannot write USER.$$$: Input/output error.\n"
                     "Original USER.BBS was left unchanged.\n", 4},
    {"sync", 1, {}, " Writing new file...\nError writing USER.$$$.\nError: cannot sync USER.$$$: Input/output error.\n"
                    "Original USER.BBS was left unchanged.\n", 4},
    {"open", 3, {"-!"}, "\n Writing 1 purged records to USER.OLD...\n"
                        "Error: cannot open file USER.OLD!\nError: cannot open USER.OLD: Input/output error.\n"
                        "Original USER.BBS was left unchanged.\n", 3},
    {"write", 3, {"-!"}, "\n Writing 1 purged records to USER.OLD...\nError writing USER.OLD.\n"
                         "Error: cannot write USER.OLD: Input/output error.\n"
                         "Original USER.BBS was left unchanged.\n", 4},
    {"sync", 4, {"-!"}, "\n Writing 1 purged records to USER.OLD...\nError writing USER.OLD.\n"
                        "Error: cannot sync USER.OLD: Input/output error.\n"
                        "Original USER.BBS was left unchanged.\n", 4},
    {"write", 3, {"-!NEW.OLD"}, "\n Writing 1 purged records to NEW.OLD...\n"
                                "Error writing NEW.OLD.\nError: cannot write NEW.OLD: Input/output error.\n"
                                "Original USER.BBS was left unchanged.\n", 4},
    {"rename", 1, {"-b"}, "USER.BBS was left unchanged; the new contents are in USER.$$$.\n", 4},
};
// clang-format on

void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.op << " " << c.at; }

class Faults : public testing::TestWithParam<FaultCase> {};

// Comparing the folder before and after covers more than the user file: the archive must be back
// at its old contents, a newly made NEW.OLD gone, no journal left and the message file still under
// its old number.
TEST_P(Faults, LeaveUserFileAndArchiveAsTheyWere) {
  const FaultCase& c = GetParam();
  ScratchDir dir;
  std::vector<std::string> records = write_user_bbs(six_users());
  write_file_bytes("USER.OLD", ARCHIVED_USER);
  write_file_bytes("4.BBS", "message of record 4");
  std::map<std::string, std::string> before = files_in(dir.path());
  // The fault is set through the environment of the program under test, so the file helpers of the
  // test itself run without it.
  ProgramRun r = run_tesk(
      c.args, {"USERBBS_FAIL_OP=" + std::string(c.op), "USERBBS_FAIL_AT=" + std::to_string(c.at)});
  SCOPED_TRACE(std::string(c.op) + " " + std::to_string(c.at));
  EXPECT_THAT(r.out, EndsWith(c.tail));
  EXPECT_THAT(r.out, Not(HasSubstr("done")));
  EXPECT_EQ(r.code, c.code);
  std::map<std::string, std::string> after = files_in(dir.path());
  // A swap that never began leaves the finished file for the operator.
  if (after.count("USER.$$$")) {
    // After a failed open, read, write or sync the half-made file must be gone; a failed rename is
    // the one case in which it may stay.
    EXPECT_EQ(std::string(c.op), "rename");
    after.erase("USER.$$$");
  }
  EXPECT_EQ(after, before);
}

INSTANTIATE_TEST_SUITE_P(Table, Faults, testing::ValuesIn(FAULT_CASES));

// The swap renames USER.BBS and deletes USER.BAK: purged users appended to
// any file of the set would be lost with it, or taken for a journal or the
// lock.
TEST(SorterRun, RefusesToArchiveIntoTheFilesOfTheSet) {
  // Besides the plain names, the list has one with a leading "./" and one in lower case, so
  // comparing the given text letter by letter with the set's names would not be enough.
  for (std::string name : {"USER.BBS", "USER.$$$", "USER.BAK", "./USER.BAK", "user.bak", "USER.O$$",
                           "USER.$MV", "USER.$RN", "USER.$LK"}) {
    ScratchDir dir;
    write_user_bbs(six_users());
    write_file_bytes("USER.BAK", "the backup");
    // Includes the existing backup, which a refused run must neither replace nor add to.
    std::map<std::string, std::string> before = files_in(dir.path());
    ProgramRun r = run_tesk({"-!" + name});
    EXPECT_THAT(r.out, EndsWith("\n Writing 1 purged records to " + name +
                                "...\nError: cannot open file " + name + "!\nError: " + name +
                                " is not a file the users can be moved into; name a file of the "
                                "BBS folder other than its own files.\nOriginal USER.BBS was "
                                "left unchanged.\n"));
    // The same code as for a purge file that fails to open. The refusal comes after the new file
    // is written, so the comparison below also shows that USER.$$$ has been removed again.
    EXPECT_EQ(r.code, 3);
    EXPECT_EQ(files_in(dir.path()), before) << name;
  }
}

// Here the renames did happen and just the last sync failed. The users already stand at their new
// numbers, so stopping would leave message files with the wrong users; the run goes on and reports
// the doubt through its exit code.
TEST(SorterRun, SwapThatMayNotLastStillMovesTheMessageFiles) {
  ScratchDir dir;
  std::vector<std::string> records = write_user_bbs(six_users());
  write_file_bytes("4.BBS", "message of record 4");
  // The syncs are USER.$$$, the journal of the renumbering and the
  // directory after it, then the directory after the renames.
  ProgramRun r = run_tesk({"-b"}, {"USERBBS_FAIL_OP=sync", "USERBBS_FAIL_AT=4"});
  EXPECT_THAT(r.out, HasSubstr("may not survive a power loss.\n"
                               "Renaming #.BBS files... found 1 files... done.\n"));
  // The code is 4, as when the swap fails outright; the files below tell the two cases apart.
  EXPECT_EQ(r.code, 4);
  EXPECT_EQ(read_file_bytes("USER.BBS"), join_records(records, {0, 4, 3, 1, 5, 2}));
  // Record 4 moved to position 1 and its message file followed. Position 4 now belongs to record
  // 5, which had no file, so 4.BBS must not exist.
  EXPECT_EQ(read_file_bytes("1.BBS"), "message of record 4");
  EXPECT_FALSE(std::filesystem::exists("4.BBS"));
}

}  // namespace
