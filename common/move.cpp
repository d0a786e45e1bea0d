// SPDX-License-Identifier: MIT
#include "common/move.h"

#include <sys/stat.h>

#include "common/file_set.h"
#include "common/move_journal.h"
#include "common/user_record.h"

using file_io::File;

namespace {

// Readies a receiver opened for appending: an append that a crash cut
// short can leave part of a record at the end, and every record appended
// after it would then be read out of step.  Such a part is not a record;
// it is cut off.  *size receives the length that appending starts at.
bool cut_partial_record(File& file, std::uint64_t* size, std::string* err) {
  if (!file.size(size, err)) return false;
  const std::uint64_t partial = *size % RECORD_SIZE;
  if (partial == 0) return true;
  if (!file.truncate(*size - partial, err) || !file.sync(err)) return false;
  *size -= partial;
  return true;
}

}  // namespace

bool swapped(CommitResult result) {
  switch (result) {
    case CommitResult::Done:
    case CommitResult::NotDurable:
    case CommitResult::JournalLeft:
    case CommitResult::AsideLeft:
      return true;
    case CommitResult::ReceiverNotSynced:
    case CommitResult::NotSwapped:
    case CommitResult::HalfDone:
      return false;
  }
  return false;
}

UserMove::UserMove(std::string rewritten, std::string receiver)
    : rewritten_(std::move(rewritten)), receiver_name_(std::move(receiver)) {}

bool UserMove::open_receiver(std::string* err) {
  existed_ = file_io::file_exists(receiver_name_);
  if (!receiver_.open(receiver_name_, File::Mode::Append, err) ||
      !cut_partial_record(receiver_, &length_, err)) {
    receiver_.close();
    if (!existed_) file_io::remove_file(receiver_name_, nullptr);
    return false;
  }
  // A new archive is read by whoever may read the user file.
  if (!existed_) file_io::give_permissions_of(rewritten_, receiver_name_);
  opened_ = true;
  return true;
}

bool UserMove::begin(std::string* err) {
  MoveJournal journal = move_out_of(rewritten_, receiver_name_, existed_, length_);
  // From the first byte of the journal, so that a roll back removes it.
  journaled_ = true;
  return begin_move(&journal, err);
}

bool UserMove::append(const void* bytes, std::size_t length, std::string* err) {
  return receiver_.append(bytes, length, err);
}

CommitResult UserMove::commit(std::string* err) {
  // Once the swap is done the moved users live only in the receiver (and
  // in the backup): they must be on the disk before any name changes.
  if (journaled_ && !receiver_.sync(err)) return CommitResult::ReceiverNotSynced;
  receiver_.close();
  return rewritten_ == USER_OLD ? swap_archive(err) : swap_main_file(err);
}

// USER.$$$ becomes USER.BBS, the old one USER.BAK.
CommitResult UserMove::swap_main_file(std::string* err) {
  switch (replace_with_backup(err)) {
    case SwapResult::Done:
      break;
    case SwapResult::Unchanged:
      return CommitResult::NotSwapped;
    case SwapResult::HalfDone:
      return CommitResult::HalfDone;
    case SwapResult::NotDurable:
    {
      // The report already says the swap may not last.
      std::string ignored;
      if (journaled_) end_move(&ignored);
      return CommitResult::NotDurable;
    }
  }
  if (journaled_ && !end_move(err)) return CommitResult::JournalLeft;
  return CommitResult::Done;
}

// USER.$$$ becomes USER.OLD, without a backup.  The old USER.OLD is renamed
// aside first and deleted only once the new one has its name, so that at no
// moment a record is missing from every file.
CommitResult UserMove::swap_archive(std::string* err) {
  file_io::remove_file(USER_OLD_ASIDE, nullptr);
  file_io::give_permissions_of(USER_OLD, USER_SCRATCH);
  if (!file_io::rename_noreplace(USER_OLD, USER_OLD_ASIDE, err)) return CommitResult::NotSwapped;
  if (!file_io::rename_noreplace(USER_SCRATCH, USER_OLD, err)) {
    if (file_io::rename_noreplace(USER_OLD_ASIDE, USER_OLD, nullptr)) return CommitResult::NotSwapped;
    return CommitResult::HalfDone;
  }
  // The journal goes before the old archive: a crash between the two then
  // leaves nothing but a file that the next transfer deletes anyway.
  if (journaled_ && !end_move(err)) return CommitResult::JournalLeft;
  if (!file_io::remove_file(USER_OLD_ASIDE, err)) return CommitResult::AsideLeft;
  if (!file_io::sync_directory(".", err)) return CommitResult::NotDurable;
  return CommitResult::Done;
}

bool UserMove::restore_receiver(std::string* err) {
  if (!opened_) return true;
  if (!existed_) {
    receiver_.close();
    bool missing = false;
    return file_io::remove_file(receiver_name_, err, &missing) || missing;
  }
  // Closed already when the swap is what failed.
  const bool restored =
      (receiver_.is_open() || receiver_.open(receiver_name_, File::Mode::ReadWrite, err)) &&
      receiver_.truncate(length_, err) && receiver_.sync(err);
  receiver_.close();
  return restored;
}

RollbackResult UserMove::roll_back(std::string* err) {
  // A USER.$$$ without the moved users, left for the operator to swap in
  // by hand, would lose them once the receiver has given them back.
  file_io::remove_file(USER_SCRATCH, nullptr);
  if (!restore_receiver(err)) return RollbackResult::ReceiverKept;
  opened_ = false;
  if (journaled_) {
    if (!end_move(err)) return RollbackResult::JournalLeft;
    journaled_ = false;
  }
  return RollbackResult::Restored;
}

bool UserMove::finish_without_moving(std::string* err) {
  receiver_.close();
  file_io::remove_file(USER_SCRATCH, nullptr);
  if (journaled_ && !end_move(err)) return false;
  journaled_ = false;
  return true;
}

std::string commit_failure_message(CommitResult result, const std::string& rewritten,
                                   const std::string& err) {
  const std::string error = "\nError: " + err + ".\n";
  switch (result) {
    case CommitResult::Done:
    case CommitResult::ReceiverNotSynced:
    case CommitResult::NotSwapped:
      return "";
    case CommitResult::HalfDone:
    {
      const std::string aside = rewritten == USER_OLD ? USER_OLD_ASIDE : USER_BAK;
      return error + rewritten + " is missing: the old contents are in " + aside +
             ", the new contents in " + USER_SCRATCH + ".\n";
    }
    case CommitResult::NotDurable:
      // Appended rather than put in front: g++ 12 at -O3 sees an overlap
      // (-Wrestrict) in a text put in front of a temporary string.
      return std::string("\n").append(not_durable_message(rewritten, err));
    case CommitResult::JournalLeft:
      return error + rewritten + " was replaced; the next run removes " + USER_MOVE_JOURNAL + ".\n";
    case CommitResult::AsideLeft:
      return error;
  }
  return "";
}

// The recovery at start-up.

namespace {

bool stat_of(const std::string& path, struct stat* st) {
  return ::lstat(file_io::disk_name(path).c_str(), st) == 0;
}

bool not_later(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec <= b.tv_nsec);
}

// USER.$$$ is a finished file that the swap was putting in place of the
// file now set aside: whole records, last written no later than the moment
// the other file got its aside name, as the swap's order guarantees.
bool finished_before(const struct stat& scratch, const struct stat& aside) {
  return S_ISREG(aside.st_mode) && S_ISREG(scratch.st_mode) && scratch.st_size % RECORD_SIZE == 0 &&
         not_later(scratch.st_mtim, aside.st_ctim);
}

// The file a swap rewrites and where the swap set the old one.
struct SwapFiles {
  std::string rewritten, aside;
};

const SwapFiles MAIN_SWAP{USER_BBS, USER_BAK};
const SwapFiles ARCHIVE_SWAP{USER_OLD, USER_OLD_ASIDE};

std::string damaged(const std::string& why) {
  return USER_MOVE_JOURNAL + ", the record of an interrupted move, cannot be used (" + why +
         "); no file was changed. Check USER.BBS and USER.OLD, then delete " + USER_MOVE_JOURNAL +
         ".\n";
}

Recovery drop_journal(const std::string& said, std::string* message) {
  std::string err;
  if (!end_move(&err)) {
    *message = said + "Error: " + err + ".\n";
    return Recovery::Failed;
  }
  *message = said;
  return Recovery::Completed;
}

// The crash came between the two renames: the new file waits as USER.$$$
// and takes its name; then the journal goes (when there is one), then the
// transfer's old archive, once its successor has the name and no journal
// can send the next start looking for it.
Recovery complete_swap(const SwapFiles& f, bool journaled, std::string* message) {
  std::string err;
  if (!file_io::rename_noreplace(USER_SCRATCH, f.rewritten, &err)) {
    *message = f.rewritten + " is missing after an interrupted update, and " + USER_SCRATCH +
               " could not take its place (" + err + "). The old contents are in " + f.aside +
               ", the new in " + USER_SCRATCH + ".\n";
    return Recovery::Failed;
  }
  std::string said = "Completed an interrupted update: " + USER_SCRATCH + " is now " + f.rewritten;
  said += f.rewritten == USER_BBS ? "; the previous file is USER.BAK.\n" : ".\n";
  bool missing = false;
  if (journaled && !file_io::remove_file(USER_MOVE_JOURNAL, &err, &missing) && !missing) {
    *message = said + "Error: " + err + ".\n";
    return Recovery::Failed;
  }
  if (f.rewritten == USER_OLD) file_io::remove_file(f.aside, nullptr);
  *message = said;
  if (!file_io::sync_directory(".", &err)) *message += not_durable_message(f.rewritten, err);
  return Recovery::Completed;
}

// The swap never happened: the receiving file gives back what was appended
// to it and the unfinished scratch file goes.
Recovery take_back(const MoveJournal& j, std::string* message) {
  std::string err;
  std::uint64_t size = 0;
  const bool present = file_io::file_exists(j.receiver);
  if (present && !file_io::file_size(j.receiver, &size, &err)) {
    *message = damaged(err);
    return Recovery::Failed;
  }
  if (j.receiver_existed && (!present || size < j.receiver_length)) {
    // Shorter than before the move: something else changed it, and
    // cutting or growing it now would be a guess.
    *message = damaged(j.receiver + (present ? " is shorter than before the move" : " is missing"));
    return Recovery::Failed;
  }
  bool restored = true;
  if (!j.receiver_existed) {
    bool missing = false;
    restored = file_io::remove_file(j.receiver, &err, &missing) || missing;
  } else if (size > j.receiver_length) {
    File receiver;
    restored = receiver.open(j.receiver, File::Mode::ReadWrite, &err) &&
               receiver.truncate(j.receiver_length, &err) && receiver.sync(&err);
  }
  bool missing = false;
  if (restored) restored = file_io::remove_file(j.scratch, &err, &missing) || missing;
  if (!restored) {
    *message = "An interrupted move could not be taken back (" + err + "); " + USER_MOVE_JOURNAL +
               " is kept for the next run.\n";
    return Recovery::Failed;
  }
  return drop_journal("Took back an interrupted move: " + j.receiver + " is as it was before it, " +
                          j.rewritten + " is unchanged.\n",
                      message);
}

Recovery resolve_move_journal(std::string* message) {
  MoveJournal j;
  std::string err;
  switch (read_move_journal(&j, &err)) {
    case JournalRead::Read:
      break;
    case JournalRead::Empty:
      return drop_journal("Removed the empty record of a move that had not begun.\n", message);
    case JournalRead::Unusable:
      *message = damaged(err);
      return Recovery::Failed;
  }
  const bool rewritten_present = file_io::file_exists(j.rewritten);
  if (rewritten_present && is_recorded_file(j, j.rewritten)) return take_back(j, message);
  if (!is_recorded_file(j, j.aside)) {
    *message = damaged(j.rewritten + " before the move is neither in place nor " + j.aside);
    return Recovery::Failed;
  }
  if (!rewritten_present) {
    std::uint64_t size = 0;
    if (!file_io::file_size(j.scratch, &size, &err) || size % RECORD_SIZE != 0) {
      *message = damaged(j.rewritten + " is missing and " + j.scratch + " is not a finished file");
      return Recovery::Failed;
    }
    return complete_swap(j.rewritten == USER_OLD ? ARCHIVE_SWAP : MAIN_SWAP, true, message);
  }
  std::string said = "Finished an interrupted move: " + j.rewritten + " had already been replaced";
  said += j.rewritten == USER_BBS ? "; the previous file is USER.BAK.\n" : ".\n";
  Recovery done = drop_journal(said, message);
  if (done == Recovery::Completed && j.aside == USER_OLD_ASIDE) file_io::remove_file(j.aside, &err);
  return done;
}

// Which swap, if any, a crash cut short without a journal.
const SwapFiles* interrupted_swap() {
  struct stat st, aside, scratch;
  if (!stat_of(USER_SCRATCH, &scratch)) return nullptr;
  // Without a USER.BBS only its own swap can have been cut short: the
  // archive's swap only ever runs with USER.BBS in place.
  const SwapFiles& f = stat_of(USER_BBS, &st) ? ARCHIVE_SWAP : MAIN_SWAP;
  if (stat_of(f.rewritten, &st) || !stat_of(f.aside, &aside) || !finished_before(scratch, aside))
    return nullptr;
  return &f;
}

}  // namespace

bool swap_was_interrupted() { return interrupted_swap() == &MAIN_SWAP; }

Recovery recover_interrupted_swap(std::string* message) {
  message->clear();
  // A move's journal knows which files are whose, so it decides first.
  if (move_journal_present()) return resolve_move_journal(message);
  const SwapFiles* swap = interrupted_swap();
  if (!swap) return Recovery::NotNeeded;
  return complete_swap(*swap, false, message);
}
