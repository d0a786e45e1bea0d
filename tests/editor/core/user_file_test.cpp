// SPDX-License-Identifier: MIT
// The open user file and the current record, on scratch files: opening,
// reading past the end, writing back, appending, and the rewrite that moves
// the marked records to the other file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/vocabulary.h"
#include "editor/terminal.h"
#include "editor/user_file.h"
#include "tests/editor/sample_users.h"
#include "tests/support/fake_platform.h"
#include "tests/support/fault_plan.h"
#include "tests/support/key_typist.h"
#include "tests/support/record_checks.h"
#include "tests/support/scratch_dir.h"

namespace {

using Users = std::vector<UserRecord>;

// Gives each test its own scratch directory and an editor on fakes. dir is declared first, so it
// is made before the editor and destroyed after it, once the destructor body has closed the files.
struct UserFileTest : ::testing::Test {
  ScratchDir dir;
  FakeEditor fake;
  EditorState& ed = fake.ed;

  UserFileTest() {
    // The operation counters belong to file_io, not to the fixture, so counts from an earlier test
    // would otherwise carry over.
    file_io::reset_counters();
    fake.console.ended = true;  // no operator: a question times out
  }
  ~UserFileTest() override {
    // The plan is lifted before closing, so a fault still waiting cannot strike the close or the
    // next test. This also runs when an ASSERT ends a test early.
    file_io::set_fault_plan({});
    close_user_files(ed);
  }
  // The operator types the keys one by one as the editor waits for them.
  void answer(std::string_view keys) { type_when_waiting(fake, keys); }
  const std::string& shown() const { return fake.console.output; }
  bool shows(const std::string& text) const { return shown().find(text) != std::string::npos; }
};

// Works on its own copy and returns it, so the caller's list stays unmarked. Positions count from
// 0 and must lie inside the list, as they are not checked.
Users marked(Users users, std::initializer_list<int> which) {
  for (int i : which) users[i].status_flags |= STATUS_MARK;
  return users;
}

TEST_F(UserFileTest, EmptyFileOpensAsOneBlankRecordThatStaysInMemory) {
  write_file_bytes(USER_BBS, "");
  ASSERT_EQ(open_user_file(ed), OpenResult::Opened);
  EXPECT_EQ(shown(), "File size is 0 records.\r\n");
  // The message gives the file's 0 records, while record_count is 1: the editor always needs a
  // current record, so a blank one stands in.
  EXPECT_EQ(ed.record_count, 1);
  EXPECT_EQ(ed.current_index, 0);
  EXPECT_EQ(ed.current_record, new_user_record());

  // record_changed is still false, so looking at the blank record and leaving it must not put it
  // in the file.
  write_back(ed);
  EXPECT_EQ(read_file_bytes(USER_BBS), "");
  set_text(ed.current_record.name, "First User");
  ed.record_changed = true;
  write_back(ed);
  EXPECT_TRUE(file_holds(USER_BBS, {ed.current_record}));
}

TEST_F(UserFileTest, AppendGoesOverTheSpareBytesOfAPartialRecord) {
  const UserRecord first = sample_user("Only One");
  // 179 bytes are less than a whole record, so they do not count towards record_count.
  write_file_bytes(USER_BBS, bytes_of(first) + std::string(179, 'x'));
  ASSERT_EQ(open_user_file(ed), OpenResult::Opened);
  EXPECT_EQ(ed.record_count, 1);

  append_record(ed);
  EXPECT_EQ(ed.current_index, 1);
  EXPECT_EQ(ed.record_count, 2);
  EXPECT_FALSE(ed.record_changed);
  EXPECT_EQ(read_record(ed, 1), std::nullopt);  // not in the file until changed

  ed.current_record = new_user_record();
  set_text(ed.current_record.name, "New User");
  ed.record_changed = true;
  write_back(ed);
  // The new record has to start right after the first one, over the spare bytes. Written after
  // them, it would be misaligned and the comparison would fail.
  EXPECT_TRUE(file_holds(USER_BBS, {first, ed.current_record}));
}

TEST_F(UserFileTest, WriteBackKeepsEveryByteAndWritesOnlyAChange) {
  Users users = sample_users(3);
  write_users(USER_BBS, users);
  ASSERT_EQ(open_user_file(ed), OpenResult::Opened);
  ASSERT_TRUE(load_record(ed, 1));
  EXPECT_EQ(ed.current_record, users[1]);

  // Opening and loading are left out of the count, so the numbers below belong to write_back
  // alone.
  file_io::reset_counters();
  write_back(ed);
  EXPECT_EQ(file_io::operation_count(file_io::Op::Write), 0);

  // Changed back and forth: written, and still byte-identical.
  ed.record_changed = true;
  // The flag alone decides: a record equal to the one in the file is still written once when
  // record_changed is set.
  write_back(ed);
  EXPECT_EQ(file_io::operation_count(file_io::Op::Write), 1);
  EXPECT_TRUE(file_holds(USER_BBS, users));

  ed.current_record.time_today = 99;
  ed.record_changed = true;
  write_back(ed);
  EXPECT_FALSE(ed.record_changed);
  users[1].time_today = 99;
  EXPECT_TRUE(file_holds(USER_BBS, users));
}

TEST_F(UserFileTest, FailedWriteBackKeepsTheChangeAndSaysSo) {
  Users users = sample_users(2);
  write_users(USER_BBS, users);
  ASSERT_EQ(open_user_file(ed), OpenResult::Opened);
  ed.current_record.time_today = 7;
  ed.record_changed = true;
  file_io::reset_counters();
  // Makes the first write after the reset fail, which is the one write_back needs to save the
  // record.
  file_io::set_fault_plan({1, file_io::Op::Write});
  write_back(ed);
  // The flag and the edited value both survive the failure, which is what lets the plain second
  // write_back below save the change without a new edit.
  EXPECT_TRUE(ed.record_changed);
  EXPECT_EQ(ed.current_record.time_today, 7);
  EXPECT_TRUE(shows("Error: could not save record 0"));
  EXPECT_TRUE(file_holds(USER_BBS, users));

  file_io::set_fault_plan({});
  write_back(ed);
  users[0].time_today = 7;
  EXPECT_TRUE(file_holds(USER_BBS, users));
}

// Each failure the editor reports names the system's reason on a line of
// its own after the editor's words.
TEST_F(UserFileTest, EveryFailureCarriesTheSystemsReason) {
  // Names the call that has to fail: opening USER.BBS, opening USER.OLD, or moving the marked
  // records out of USER.BBS.
  enum class Step { OpenBbs, OpenOld, Purge };
  struct Case {
    const char* what;
    Step step;
    file_io::FaultPlan fault;
    std::string said;
  };
  const std::string eio = ": Input/output error.\r\n";
  // clang-format off
  const Case cases[] = {
      {"USER.BBS cannot be opened", Step::OpenBbs, {1, file_io::Op::Open},
       "Error: could not open USER.BBS.\r\nError: cannot open USER.BBS" + eio},
      {"its size cannot be had", Step::OpenBbs, {1, file_io::Op::Size},
       "Error: could not open USER.BBS.\r\nError: cannot size USER.BBS" + eio},
      {"its first record cannot be read", Step::OpenBbs, {1, file_io::Op::Read},
       "File size is 5 records.\r\nError: could not read USER.BBS.\r\nError: cannot read USER.BBS" + eio},
      // Only a USER.OLD that is not there is left for the caller to tell.
      {"USER.OLD is there but cannot be opened", Step::OpenOld, {1, file_io::Op::Open},
       "Error: could not open USER.OLD.\r\nError: cannot open USER.OLD" + eio},
      {"the scratch file cannot be made", Step::Purge, {1, file_io::Op::Open},
       "Error: cannot create scratch file.\r\nError: cannot open USER.$$$" + eio},
      {"USER.OLD cannot be opened for the purge", Step::Purge, {2, file_io::Op::Open},
       "Error: cannot open/create USER.OLD.\r\nError: cannot open USER.OLD" + eio},
      {"the journal of the move cannot be written", Step::Purge, {1, file_io::Op::Write},
       "\r\nError: cannot write USER.$MV" + eio + "Nothing was moved; USER.BBS and USER.OLD are as they were.\r\n"},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Every case gets a fresh directory inside the fixture's own, so files left by one failure
    // cannot affect the next.
    ScratchDir case_dir;
    FakeEditor f;
    f.console.ended = true;
    write_users(USER_BBS, marked(sample_users(5), {1}));
    write_users(USER_OLD, {sample_user("Archived")});
    // A purge needs an open file, so the opening is done before the fault is armed. For the other
    // two steps the opening itself is under test.
    if (c.step == Step::Purge) {
      ASSERT_EQ(open_user_file(f.ed), OpenResult::Opened);
    } else if (c.step == Step::OpenOld) {
      f.ed.main_file_mode = false;
      f.ed.open_file_name = USER_OLD;
    }
    f.console.output.clear();
    // Counting starts here, after the preparation. In a purge, open 1 is therefore the scratch
    // file and open 2 is USER.OLD.
    file_io::reset_counters();
    file_io::set_fault_plan(c.fault);
    if (c.step == Step::Purge) {
      EXPECT_FALSE(move_marked_records(f.ed));
    } else {
      // The kinds of failure may give different results, so only success is ruled out here; the
      // text checked below tells them apart.
      EXPECT_NE(open_user_file(f.ed), OpenResult::Opened);
    }
    file_io::set_fault_plan({});
    EXPECT_NE(f.console.output.find(c.said), std::string::npos) << f.console.output;
    close_user_files(f.ed);
  }
}

TEST_F(UserFileTest, NewRecordsWrittenOutOfOrderLeaveNoHole) {
  Users users = sample_users(2);
  write_users(USER_BBS, users);
  ASSERT_EQ(open_user_file(ed), OpenResult::Opened);
  append_record(ed);
  append_record(ed);
  // The two appended records take positions 2 and 3, and neither is in the file yet. Only the one
  // at 3 is then changed and written.
  ASSERT_EQ(ed.current_index, 3);
  set_text(ed.current_record.name, "Second New");
  ed.record_changed = true;
  write_back(ed);
  // Position 2 was skipped, so write_back must fill it with a blank record. The file ends up with
  // four whole records: two old, one blank, one named.
  users.push_back(new_user_record());
  users.push_back(ed.current_record);
  EXPECT_TRUE(file_holds(USER_BBS, users));
}

TEST_F(UserFileTest, MissingFiles) {
  // USER.BBS: offered for creation; N leaves nothing behind.
  answer("n");
  EXPECT_EQ(open_user_file(ed), OpenResult::NotOpened);
  EXPECT_EQ(shown(), "USER.BBS not found. Create a new one? ");
  EXPECT_FALSE(file_io::file_exists(USER_BBS));

  fake.console.output.clear();
  answer("Y");
  ASSERT_EQ(open_user_file(ed), OpenResult::Opened);
  // A newly created file gets only the question, without the File size line that an existing empty
  // file produces.
  EXPECT_EQ(shown(), "USER.BBS not found. Create a new one? ");
  EXPECT_EQ(read_file_bytes(USER_BBS), "");
  EXPECT_TRUE(file_io::file_exists(USER_BBS));
  EXPECT_EQ(ed.record_count, 1);
  close_user_files(ed);

  // USER.OLD: no question, no message.
  fake.console.output.clear();
  // From here the editor works on USER.OLD. Its absence is an ordinary result, Missing, which the
  // caller handles, so nothing is printed.
  ed.main_file_mode = false;
  ed.open_file_name = USER_OLD;
  EXPECT_EQ(open_user_file(ed), OpenResult::Missing);
  EXPECT_EQ(shown(), "");
  EXPECT_FALSE(ed.user_file.is_open());
}

TEST_F(UserFileTest, UnusableFileIsNeverCreatedAnew) {
  // A folder under the file's name exists but cannot be opened as a file. The result must be
  // Failed, without the offer to create one.
  ASSERT_TRUE(std::filesystem::create_directory(USER_BBS));
  EXPECT_EQ(open_user_file(ed), OpenResult::Failed);
  EXPECT_EQ(
      shown(),
      "Error: could not open USER.BBS.\r\nError: USER.BBS is a folder, not a plain file.\r\n");
  EXPECT_TRUE(std::filesystem::is_directory(USER_BBS));
}

TEST_F(UserFileTest, FileTooLargeForTheRecordCountIsRefused) {
  {
    // The inner block ends the life of f before the editor opens the same file.
    file_io::File f;
    std::string err;
    ASSERT_TRUE(f.open(USER_BBS, file_io::File::Mode::Create, &err));
    // Sets the length without writing any records. 32768 is one more than the editor accepts, so
    // this is the smallest file it has to refuse.
    ASSERT_TRUE(f.truncate(32768ull * RECORD_SIZE, &err));
  }
  EXPECT_EQ(open_user_file(ed), OpenResult::NotOpened);
  EXPECT_EQ(shown(), "Error: USER.BBS holds 32768 records; the editor handles at most 32767.\r\n");
  EXPECT_FALSE(ed.user_file.is_open());
  std::uint64_t size = 0;
  ASSERT_TRUE(file_io::file_size(USER_BBS, &size, nullptr));
  EXPECT_EQ(size, 32768ull * RECORD_SIZE);
}

// The rewrite, for the purge in USER.BBS and the transfer in USER.OLD.
TEST_F(UserFileTest, MovingMarkedRecords) {
  struct Case {
    const char* what;
    bool main_file;
    std::vector<int> marks;
    const char* shown;
  };
  // clang-format off
  const Case cases[] = {
      {"purge one of five", true, {2}, "Purged 1 record.\r\nFile size is 4 records.\r\n"},
      {"purge every record", true, {0, 1, 2, 3, 4}, "Purged 5 records.\r\nFile size is 0 records.\r\n"},
      {"transfer two", false, {1, 4}, "Transferred 2 records.\r\nFile size is 3 records.\r\n"},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir case_dir;
    FakeEditor f;
    f.console.ended = true;
    const Users open_before = [&] {
      Users u = sample_users(5);
      for (int i : c.marks) u[i].status_flags |= STATUS_MARK;
      return u;
    }();
    const Users other_before = {sample_user("Already There")};
    write_users(c.main_file ? USER_BBS : USER_OLD, open_before);
    write_users(c.main_file ? USER_OLD : USER_BBS, other_before);
    // A transfer swaps the roles of the two files: USER.OLD is the open one being rewritten and
    // USER.BBS receives the marked records.
    if (!c.main_file) {
      f.ed.main_file_mode = false;
      f.ed.open_file_name = USER_OLD;
      f.ed.other_file_name = USER_BBS;
    }
    ASSERT_EQ(open_user_file(f.ed), OpenResult::Opened);
    // Starting from record 3 makes the later check for index 0 meaningful: the move itself has to
    // go back to the first record.
    ASSERT_TRUE(load_record(f.ed, 3));
    f.console.output.clear();

    EXPECT_TRUE(move_marked_records(f.ed));
    EXPECT_EQ(f.console.output, c.shown);

    // Builds the expected files. Kept records stay in order, and moved ones follow what the other
    // file already held, without their mark. For marks 1 and 4 of five, records 0, 2 and 3 stay,
    // and 1 and 4 go behind Already There.
    Users kept, moved = other_before;
    for (std::size_t i = 0; i < open_before.size(); ++i) {
      if (open_before[i].status_flags & STATUS_MARK)
        moved.push_back(unmark(open_before[i]));
      else
        kept.push_back(open_before[i]);
    }
    EXPECT_TRUE(file_holds(f.ed.open_file_name, kept));
    EXPECT_TRUE(file_holds(f.ed.other_file_name, moved));
    EXPECT_FALSE(file_io::file_exists(USER_SCRATCH));
    // Only a purge leaves a backup, holding USER.BBS as it was with its marks. A transfer makes
    // none, although it adds to USER.BBS.
    if (c.main_file)
      EXPECT_TRUE(file_holds(USER_BAK, open_before));
    else
      EXPECT_FALSE(file_io::file_exists(USER_BAK));
    EXPECT_EQ(f.ed.current_index, 0);
    EXPECT_TRUE(f.ed.row19_pending);
    // When every record was marked the file is empty, and the editor is back to one blank record
    // in memory, as after opening an empty file.
    if (kept.empty()) {
      EXPECT_EQ(f.ed.record_count, 1);
      EXPECT_EQ(f.ed.current_record, new_user_record());
    } else {
      EXPECT_EQ(f.ed.current_record, kept[0]);
    }
    close_user_files(f.ed);
  }
}

TEST_F(UserFileTest, PurgeWithNothingMarkedChangesNothing) {
  const Users users = sample_users(5);
  write_users(USER_BBS, users);
  ASSERT_EQ(open_user_file(ed), OpenResult::Opened);
  ASSERT_TRUE(load_record(ed, 2));
  fake.console.output.clear();

  // Having nothing to do counts as success. The message has no line end, unlike the one after a
  // real move.
  EXPECT_TRUE(move_marked_records(ed));
  EXPECT_EQ(shown(), "Purged 0 records (nothing done).");
  EXPECT_TRUE(file_holds(USER_BBS, users));
  // USER.OLD did not exist before; the purge creates it even when no record goes there, and leaves
  // it empty.
  EXPECT_EQ(read_file_bytes(USER_OLD), "");
  EXPECT_TRUE(file_io::file_exists(USER_OLD));
  EXPECT_FALSE(file_io::file_exists(USER_BAK));
  EXPECT_FALSE(file_io::file_exists(USER_SCRATCH));
  // With no rewrite the editor stays on record 2 instead of going back to the first.
  EXPECT_EQ(ed.current_index, 2);
  EXPECT_EQ(ed.current_record, users[2]);
}

TEST_F(UserFileTest, NewRecordNeverChangedIsLeftOutOfThePurge) {
  const Users users = marked(sample_users(3), {0});
  write_users(USER_BBS, users);
  ASSERT_EQ(open_user_file(ed), OpenResult::Opened);
  ASSERT_TRUE(load_record(ed, 2));
  append_record(ed);  // position 3, in memory only

  EXPECT_TRUE(move_marked_records(ed));
  EXPECT_TRUE(file_holds(USER_BBS, {users[1], users[2]}));
  EXPECT_TRUE(file_holds(USER_OLD, {unmark(users[0])}));
  // Three records in the file less the purged one make 2. The appended blank was never written, so
  // it is neither moved nor counted.
  EXPECT_EQ(ed.record_count, 2);
}

// Any operation of the rewrite that fails before the swap leaves both
// files exactly as they were, and USER.$$$ gone.
TEST_F(UserFileTest, FailedWriteOrSyncAbandonsThePurge) {
  struct Case {
    file_io::Op op;
    long nth;
  };
  // The same kind of operation fails at its first and at its second use, so the purge is stopped
  // at different stages.
  const Case cases[] = {
      {file_io::Op::Write, 1}, {file_io::Op::Write, 2}, {file_io::Op::Flush, 1},
      {file_io::Op::Flush, 2}, {file_io::Op::Sync, 1},  {file_io::Op::Sync, 2},
      {file_io::Op::Read, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(file_io::op_name(c.op)) + " " + std::to_string(c.nth));
    ScratchDir case_dir;
    FakeEditor f;
    f.console.ended = true;
    const Users users = marked(sample_users(5), {1, 3});
    const Users archive = {sample_user("Archived")};
    write_users(USER_BBS, users);
    write_users(USER_OLD, archive);
    ASSERT_EQ(open_user_file(f.ed), OpenResult::Opened);
    // Reset after opening, so that the reads made by opening the file do not use up the planned
    // one.
    file_io::reset_counters();
    file_io::set_fault_plan({c.nth, c.op});

    EXPECT_FALSE(move_marked_records(f.ed));
    file_io::set_fault_plan({});
    EXPECT_NE(f.console.output.find("Nothing was moved; USER.BBS and USER.OLD are as they were."),
              std::string::npos)
        << f.console.output;
    EXPECT_TRUE(file_holds(USER_BBS, users));
    EXPECT_TRUE(file_holds(USER_OLD, archive));
    EXPECT_FALSE(file_io::file_exists(USER_SCRATCH));
    EXPECT_FALSE(file_io::file_exists(USER_BAK));
    // The move reports false, yet the original file stays open with all five records, so the
    // editor can go on with it.
    EXPECT_TRUE(f.ed.user_file.is_open());
    EXPECT_EQ(f.ed.record_count, 5);
    close_user_files(f.ed);
  }
}

// A swap that does not happen takes back what USER.OLD received, so no
// record is in both files.
TEST_F(UserFileTest, PurgeThatCannotSwapLeavesEveryRecordInOnePlace) {
  const Users users = marked(sample_users(4), {2});
  const Users archive = {sample_user("Archived")};
  write_users(USER_BBS, users);
  write_users(USER_OLD, archive);
  ASSERT_EQ(open_user_file(ed), OpenResult::Opened);
  fake.console.output.clear();
  file_io::reset_counters();
  // Fails the first rename of the swap. By then the marked record has been added to USER.OLD and
  // has to be taken out again.
  file_io::set_fault_plan({1, file_io::Op::Rename});

  // The result is true although nothing was purged, so it does not tell whether records moved; the
  // messages do.
  EXPECT_TRUE(move_marked_records(ed));  // USER.BBS is open again
  file_io::set_fault_plan({});
  EXPECT_NE(shown().find("Nothing was moved; USER.BBS and USER.OLD are as they were."),
            std::string::npos)
      << shown();
  EXPECT_EQ(shown().find("Purged 1 record."), std::string::npos);
  EXPECT_TRUE(file_holds(USER_BBS, users));
  EXPECT_TRUE(file_holds(USER_OLD, archive));
  // Swapped in by hand, a USER.$$$ without the purged user would lose it.
  EXPECT_FALSE(file_io::file_exists(USER_SCRATCH));
  EXPECT_EQ(ed.record_count, 4);
}

TEST_F(UserFileTest, TransferThatCannotSwapLeavesBothFilesAsTheyWere) {
  // Each of the first two renames fails in turn. After either one both files must be back to their
  // old contents, so a failed second rename also has to undo the first.
  for (long nth : {1L, 2L}) {
    SCOPED_TRACE(nth);
    ScratchDir case_dir;
    FakeEditor f;
    f.console.ended = true;
    const Users archive = marked(sample_users(3), {0});
    const Users main_users = {sample_user("Main User")};
    write_users(USER_OLD, archive);
    write_users(USER_BBS, main_users);
    f.ed.main_file_mode = false;
    f.ed.open_file_name = USER_OLD;
    f.ed.other_file_name = USER_BBS;
    ASSERT_EQ(open_user_file(f.ed), OpenResult::Opened);
    file_io::reset_counters();
    file_io::set_fault_plan({nth, file_io::Op::Rename});

    EXPECT_TRUE(move_marked_records(f.ed));
    file_io::set_fault_plan({});
    // The open file is named first, so the order is the reverse of the one after a failed purge.
    EXPECT_NE(f.console.output.find("Nothing was moved; USER.OLD and USER.BBS are as they were."),
              std::string::npos)
        << f.console.output;
    EXPECT_TRUE(file_holds(USER_OLD, archive));
    EXPECT_TRUE(file_holds(USER_BBS, main_users));
    EXPECT_FALSE(file_io::file_exists(USER_SCRATCH));
    EXPECT_FALSE(file_io::file_exists(USER_BAK));
    close_user_files(f.ed);
  }
}

// A caller who hangs up or breaks while the purge reports its result: the
// files are swapped and USER.BBS reopened first, then the exit takes effect.
TEST_F(UserFileTest, ExitDuringThePurgeWaitsForTheSwap) {
  for (bool hang_up : {true, false}) {
    SCOPED_TRACE(hang_up ? "carrier lost" : "break");
    ScratchDir case_dir;
    FakeEditor f;
    f.console.ended = true;
    const Users users = marked(sample_users(3), {1});
    write_users(USER_BBS, users);
    ASSERT_EQ(open_user_file(f.ed), OpenResult::Opened);
    // Set only after the file is open, so the state of the line first matters during the move
    // itself.
    f.ed.offline = false;
    // Each pass sets exactly one of the two conditions: a lost carrier, or a break with the
    // carrier still there.
    f.line.carrier = !hang_up;
    f.line.break_received = !hang_up;

    if (hang_up) {
      EXPECT_THROW(move_marked_records(f.ed), CarrierLost);
    } else {
      EXPECT_THROW(move_marked_records(f.ed), RemoteBreak);
      // The editor goes on after a break, with the new file.
      EXPECT_TRUE(f.ed.user_file.is_open());
      EXPECT_EQ(f.ed.record_count, 2);
    }
    // The exception must not leave the depth raised, even though the exit was held back until the
    // swap was done.
    EXPECT_EQ(f.ed.critical_depth, 0);
    // The finished purge is on disk in spite of the exception: record 1 has left USER.BBS, stands
    // unmarked in USER.OLD, and is still marked in the backup.
    EXPECT_TRUE(file_holds(USER_BBS, {users[0], users[2]}));
    EXPECT_TRUE(file_holds(USER_OLD, {unmark(users[1])}));
    EXPECT_TRUE(file_holds(USER_BAK, users));
    EXPECT_FALSE(file_io::file_exists(USER_SCRATCH));
    close_user_files(f.ed);
  }
}

}  // namespace
