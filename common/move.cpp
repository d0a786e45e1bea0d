#include "common/move.h"

#include "common/file_set.h"
#include "common/move_journal.h"

using file_io::File;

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
      return error + rewritten + " was replaced, but the change may not survive a power loss.\n";
    case CommitResult::JournalLeft:
      return error + rewritten + " was replaced; the next run removes " + USER_MOVE_JOURNAL + ".\n";
    case CommitResult::AsideLeft:
      return error;
  }
  return "";
}
