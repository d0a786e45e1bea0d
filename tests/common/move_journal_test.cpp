// SPDX-License-Identifier: MIT
// A move of users cut short by a crash, in each state the crash can leave:
// the next start takes it back, finishes it, or, when the journal does not
// fit the files, changes nothing and stops.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>

#include "common/file_set.h"
#include "common/guard.h"
#include "common/move.h"
#include "common/move_journal.h"
#include "tests/support/fault_plan.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/user_records.h"

namespace {

namespace fs = std::filesystem;
using Files = std::map<std::string, std::string>;

// Lays down on disk what an interrupted move of users leaves behind, runs the recovery of the next
// start over it, and compares the folder and the message with what is expected. The helper below
// writes a real journal through begin_move, and the cases then rename, shorten or replace files on
// top of that state. Recoverable states go straight to recover_interrupted_swap, while journals
// that must be refused go through guard_file_set. The letters of the filler records tell the
// contents apart, so a file that ends under the wrong name shows in the comparison.
const std::string OLD_BBS = filler_records('b', 3), NEW_BBS = filler_records('b', 2),
                  MOVED = filler_records('m', 1), ARCHIVE = filler_records('o', 2);

// Journals a purge of USER.BBS into USER.OLD (or, for a transfer, the
// reverse) and lays the moved records and the new file down, as the
// programs do before the swap.
void begin_journaled_move(bool transfer, bool receiver_existed) {
  const std::string rewritten = transfer ? USER_OLD : USER_BBS;
  const std::string receiver = transfer ? USER_BBS : USER_OLD;
  // The rewritten file holds the same three records in both directions, so the expected tables use
  // OLD_BBS and NEW_BBS for USER.OLD too in a transfer.
  write_file_bytes(rewritten, OLD_BBS);
  // A receiver that was missing is made by the move before its journal.
  write_file_bytes(receiver, receiver_existed ? ARCHIVE : "");
  MoveJournal journal;
  file_io::Status receiver_status;
  std::string err;
  // The journal identifies the receiver by its file id as well as its name, so the id can be read
  // only once the file exists.
  ASSERT_TRUE(file_io::status_of(receiver, &receiver_status, &err)) << err;
  journal.receiver_id = receiver_status.id;
  journal.receiver = receiver;
  journal.receiver_existed = receiver_existed;
  // The length before the append, which is what a take-back returns to: two records of 180 bytes
  // give 360. A receiver the move created has 0 and is expected to vanish altogether.
  journal.receiver_length = receiver_existed ? ARCHIVE.size() : 0;
  journal.rewritten = rewritten;
  journal.aside = transfer ? USER_OLD_ASIDE : USER_BAK;
  // The journal goes to disk before the append. In the other order, a crash between the two would
  // leave users in both files with no record of it.
  ASSERT_TRUE(begin_move(&journal, &err)) << err;
  // Written whole, old bytes first, so the receiver looks as it does after an append: 360 + 180 =
  // 540 bytes, or 180 when the move created it.
  write_file_bytes(receiver, (receiver_existed ? ARCHIVE : "") + MOVED);
  write_file_bytes(USER_SCRATCH, NEW_BBS);
}

// One crash state and what the next start must make of it. The state is built by
// begin_journaled_move and then changed by `then`.
struct Crash {
  const char* label;
  bool transfer, receiver_existed;
  std::function<void()> then;  // what happened after the append
  // Compared with the beginning of the message, so a row may give just the opening words.
  const char* said;
  // The complete folder afterwards. A journal, USER.$$$ or set-aside file that is left over makes
  // the comparison fail.
  Files expected;
};

class MoveJournalTest : public testing::Test {
 protected:
  // The tests use relative names and delete everything in ".", so they depend on this folder being
  // the working directory.
  ScratchDir dir;
};

TEST_F(MoveJournalTest, ACrashedMoveIsTakenBackOrFinished) {
  auto nothing = [] {};
  auto swapped = [] {
    fs::rename(USER_BBS, USER_BAK);
    fs::rename(USER_SCRATCH, USER_BBS);
  };
  // Stops between the two renames: USER.BBS has no file, its old contents are in USER.BAK and the
  // new ones still in USER.$$$. Recovery must go forward from here.
  auto first_rename = [] { fs::rename(USER_BBS, USER_BAK); };
  auto transfer_first_rename = [] { fs::rename(USER_OLD, USER_OLD_ASIDE); };
  auto transfer_swapped = [] {
    fs::rename(USER_OLD, USER_OLD_ASIDE);
    fs::rename(USER_SCRATCH, USER_OLD);
  };
  // Leaves 360 + 77 = 437 bytes, which is no whole number of records. Going back to 360 therefore
  // has to come from the length in the journal.
  auto torn_append = [] { write_file_bytes(USER_OLD, ARCHIVE + MOVED.substr(0, 77)); };
  // clang-format off
  const Crash crashes[] = {
      {"appended, swap not begun", false, true, nothing,
       "Took back an interrupted move: USER.OLD is as it was before it, USER.BBS is unchanged.\n",
       {{USER_BBS, OLD_BBS}, {USER_OLD, ARCHIVE}}},
      {"part of a record appended", false, true, torn_append, "Took back an interrupted move",
       {{USER_BBS, OLD_BBS}, {USER_OLD, ARCHIVE}}},
      {"appended to a USER.OLD it created", false, false, nothing, "Took back an interrupted move",
       {{USER_BBS, OLD_BBS}}},
      {"swap done", false, true, swapped,
       "Finished an interrupted move: USER.BBS had already been replaced; the previous file is "
       "USER.BAK.\n",
       {{USER_BBS, NEW_BBS}, {USER_BAK, OLD_BBS}, {USER_OLD, ARCHIVE + MOVED}}},
      {"between the renames", false, true, first_rename,
       "Completed an interrupted update: USER.$$$ is now USER.BBS; the previous file is "
       "USER.BAK.\n",
       {{USER_BBS, NEW_BBS}, {USER_BAK, OLD_BBS}, {USER_OLD, ARCHIVE + MOVED}}},
      {"transfer, swap not begun", true, true, nothing, "Took back an interrupted move",
       {{USER_OLD, OLD_BBS}, {USER_BBS, ARCHIVE}}},
      {"transfer, between the renames", true, true, transfer_first_rename,
       "Completed an interrupted update: USER.$$$ is now USER.OLD.\n",
       {{USER_OLD, NEW_BBS}, {USER_BBS, ARCHIVE + MOVED}}},
      {"transfer, swap done", true, true, transfer_swapped,
       "Finished an interrupted move: USER.OLD had already been replaced.\n",
       {{USER_OLD, NEW_BBS}, {USER_BBS, ARCHIVE + MOVED}}},
  };
  // clang-format on
  for (const Crash& c : crashes) {
    SCOPED_TRACE(c.label);
    // The cases share one fixture, so each starts by clearing what the last one left.
    for (const auto& e : fs::directory_iterator(".")) fs::remove(e.path());
    begin_journaled_move(c.transfer, c.receiver_existed);
    c.then();
    std::string message;
    // Completed stands for both directions here, taken back and finished; the message and the
    // files tell which it was.
    EXPECT_EQ(recover_interrupted_swap(&message), Recovery::Completed) << message;
    // rfind with position 0 can match only at the start, which makes this a prefix test.
    EXPECT_EQ(message.rfind(c.said, 0), 0u) << message;
    EXPECT_EQ(files_in("."), c.expected);
  }
}

TEST_F(MoveJournalTest, AJournalThatDoesNotFitIsLeftAloneAndTheProgramStops) {
  // A file outside the folder that a forged journal names.
  const std::string victim = dir.path().string() + ".victim";
  // 540 bytes, longer than the 360 in the journal. A recovery that followed a forged name would
  // cut this file to 360, and the check at the end of the loop would see it.
  write_file_bytes(victim, ARCHIVE + MOVED);
  MoveJournal sample;
  sample.receiver = USER_OLD;
  sample.receiver_existed = true;
  sample.receiver_length = ARCHIVE.size();
  sample.rewritten = USER_BBS;
  sample.aside = USER_BAK;
  const std::string good = format_move_journal(sample);
  // Swaps one piece of the well-formed text for a bad one, so that a case differs from it in that
  // piece alone. `from` must occur in the text: otherwise find gives npos and std::string::replace
  // throws.
  auto replace = [&](const std::string& from, const std::string& to) {
    std::string text = good;
    text.replace(text.find(from), from.size(), to);
    return text;
  };
  struct Damage {
    const char* label;
    std::function<void()> lay_out;
  };
  // Returns a function instead of writing at once, because the loop clears the folder before each
  // case. The text is captured by value, since it must outlive this call.
  auto journal_text = [](std::string text) {
    return [text] {
      write_file_bytes(USER_BBS, OLD_BBS);
      write_file_bytes(USER_OLD, ARCHIVE + MOVED);
      write_file_bytes(USER_MOVE_JOURNAL, text);
    };
  };
  // clang-format off
  const Damage damages[] = {
      {"not a journal", journal_text("hello\n")},
      {"cut short", journal_text(good.substr(0, good.size() / 2))},
      {"without its last line end", journal_text(good.substr(0, good.size() - 1))},
      {"a length that is no number", journal_text(replace("length 360", "length 3x0"))},
      {"a file outside the set rewritten", journal_text(replace("rewritten USER.BBS", "rewritten X"))},
      {"USER.BBS the receiver", journal_text(replace("receiver USER.OLD", "receiver USER.BBS"))},
      // Forged to have the next program cut a file elsewhere.
      {"a receiver outside the folder", journal_text(replace("receiver USER.OLD", "receiver " + victim))},
      {"a receiver up the tree",
       journal_text(replace("receiver USER.OLD", "receiver ../" + fs::path(victim).filename().string()))},
      {"a receiver that is a link",
       [&] {
         begin_journaled_move(false, true);
         // The name still matches the journal, and the file behind the link has the same 540 bytes
         // as the real receiver, so neither name, length nor contents give the link away.
         fs::remove(USER_OLD);
         fs::create_symlink(victim, USER_OLD);
       }},
      {"USER.OLD no longer the file the users were appended to",
       [] {
         begin_journaled_move(false, true);
         // The copy is made while the original still exists, so it cannot be given the same inode.
         // Afterwards name, bytes and length match the journal and just the identity differs.
         fs::copy_file(USER_OLD, "copy");
         fs::remove(USER_OLD);
         fs::rename("copy", USER_OLD);
       }},
      {"a journal of another account",
       [] {
         begin_journaled_move(false, true);
         // Giving a file to another account takes privilege on Linux; under an ordinary account
         // this assertion fails.
         ASSERT_EQ(::chown(USER_MOVE_JOURNAL.c_str(), 65534, 65534), 0);
       }},
      {"a journal others may write",
       [] {
         begin_journaled_move(false, true);
         fs::permissions(USER_MOVE_JOURNAL, fs::perms::others_write, fs::perm_options::add);
       }},
      {"a journal that is a link",
       [] {
         begin_journaled_move(false, true);
         // The real journal keeps its owner, mode and text under the other name, so the link is
         // the one thing wrong.
         fs::rename(USER_MOVE_JOURNAL, "journal");
         fs::create_symlink("journal", USER_MOVE_JOURNAL);
       }},
      {"USER.OLD shorter than before the move",
       [] {
         begin_journaled_move(false, true);
         // One record, 180 bytes, is less than the recorded 360, so there is no earlier state to
         // cut back to.
         write_file_bytes(USER_OLD, filler_records('o', 1));
       }},
      {"USER.BBS replaced by a file the journal does not know",
       [] {
         begin_journaled_move(false, true);
         // The old file lives on under another name, so that the new
         // USER.BBS cannot be given its inode.
         fs::create_hard_link(USER_BBS, "other");
         fs::remove(USER_BBS);
         // The same bytes as before, so a comparison of contents would not notice the change.
         write_file_bytes(USER_BBS, OLD_BBS);
       }},
  };
  // clang-format on
  for (const Damage& d : damages) {
    SCOPED_TRACE(d.label);
    for (const auto& e : fs::directory_iterator(".")) fs::remove(e.path());
    d.lay_out();
    // Taken after the damage is laid out, so that it covers the damaged journal too: a refusal
    // must leave even that in place.
    const Files before = files_in(".");
    DirectoryLock lock;
    std::ostringstream out;
    EXPECT_EQ(guard_file_set(lock, out), GuardStatus::Failed);
    // Ends at the opening bracket because the reason that follows differs from case to case.
    EXPECT_NE(out.str().find("USER.$MV, the record of an interrupted move, was not trusted ("),
              std::string::npos)
        << out.str();
    EXPECT_EQ(files_in("."), before);
    // The file lies outside ".", so the comparison of the folder does not cover it.
    EXPECT_EQ(read_file_bytes(victim), ARCHIVE + MOVED);
  }
  fs::remove(victim);
}

// Renamed, but the directory could not be synced: the program goes on,
// and says that the completed swap may not survive a power loss.
TEST_F(MoveJournalTest, ACompletedSwapWhoseDirectoryCannotBeSyncedSaysSo) {
  struct Case {
    const char* label;
    bool journaled, transfer;
    const char* said;
  };
  const Case cases[] = {
      {"USER.BBS, no journal", false, false,
       "Completed an interrupted update: USER.$$$ is now USER.BBS; the previous file is "
       "USER.BAK.\nError: cannot sync .: Input/output error.\nUSER.BBS was replaced, but the "
       "change may not survive a power loss.\n"},
      {"USER.OLD, no journal", false, true,
       "Completed an interrupted update: USER.$$$ is now USER.OLD.\nError: cannot sync .: "
       "Input/output error.\nUSER.OLD was replaced, but the change may not survive a power "
       "loss.\n"},
      {"USER.BBS, journaled", true, false,
       "Completed an interrupted update: USER.$$$ is now USER.BBS; the previous file is "
       "USER.BAK.\nError: cannot sync .: Input/output error.\nUSER.BBS was replaced, but the "
       "change may not survive a power loss.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    for (const auto& e : fs::directory_iterator(".")) fs::remove(e.path());
    const std::string rewritten = c.transfer ? USER_OLD : USER_BBS;
    const std::string aside = c.transfer ? USER_OLD_ASIDE : USER_BAK;
    if (c.journaled) {
      begin_journaled_move(c.transfer, true);
    } else {
      // Without a journal, the missing file and the waiting USER.$$$ are all that recovery has to
      // go by.
      write_file_bytes(USER_BBS, OLD_BBS);
      if (c.transfer) write_file_bytes(USER_OLD, ARCHIVE);
      write_file_bytes(USER_SCRATCH, NEW_BBS);
    }
    // Does the first rename by hand and leaves the second, with the directory sync after it, to
    // the recovery.
    fs::rename(rewritten, aside);
    // The counters start again after the set-up, so that file operations made there, such as those
    // of begin_move, do not use up the planned failure.
    file_io::reset_counters();
    file_io::set_fault_plan({1, file_io::Op::Sync});
    std::string message;
    EXPECT_EQ(recover_interrupted_swap(&message), Recovery::Completed);
    // Lifted before the checks, so that they and the next case run without the fault.
    file_io::set_fault_plan({});
    EXPECT_EQ(message, c.said);
    EXPECT_EQ(read_file_bytes(rewritten), NEW_BBS);
    // The failed sync is reported but does not keep the journal: the swap itself is complete, and
    // nothing remains to be recovered.
    EXPECT_FALSE(fs::exists(USER_MOVE_JOURNAL));
  }
}

// Created but killed before its one write: nothing can have been moved.
TEST_F(MoveJournalTest, AnEmptyJournalIsDropped) {
  write_file_bytes(USER_BBS, OLD_BBS);
  // An empty journal is dropped, whereas one with part of its text is refused in the damage table
  // above.
  write_file_bytes(USER_MOVE_JOURNAL, "");
  std::string message;
  EXPECT_EQ(recover_interrupted_swap(&message), Recovery::Completed);
  EXPECT_EQ(files_in("."), (Files{{USER_BBS, OLD_BBS}}));
}

}  // namespace
