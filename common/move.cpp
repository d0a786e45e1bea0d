// SPDX-License-Identifier: MIT
#include "common/move.h"

#include <cstdio>

#include "common/file_set.h"
#include "common/move_journal.h"
#include "common/reason.h"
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
  refused_ = false;
  if (!is_receiver_name(receiver_name_, rewritten_)) {
    refused_ = true;
    *err = receiver_name_ +
           " is not a file the users can be moved into; name a file of the BBS "
           "folder other than its own files";
    return false;
  }
  if (!receiver_.open(receiver_name_, File::Mode::Append, err)) {
    refused_ = receiver_.refused();
    return false;
  }
  existed_ = !receiver_.created();
  file_io::Status st;
  if (existed_ && !archive_is_trusted(receiver_, err)) {
    refused_ = true;
    receiver_.close();
    return false;
  }
  if (!receiver_.status(&st, err) || !cut_partial_record(receiver_, &length_, err)) {
    receiver_.close();
    if (!existed_) file_io::remove_file(receiver_name_, nullptr);
    return false;
  }
  receiver_id_ = st.id;
  // A new archive is read by whoever may read the user file.
  if (!existed_) file_io::give_permissions_of(rewritten_, receiver_);
  opened_ = true;
  return true;
}

bool UserMove::begin(std::string* err) {
  MoveJournal journal = move_out_of(rewritten_, receiver_name_, existed_, length_);
  journal.receiver_id = receiver_id_;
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
    case SwapResult::NotDurable: {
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
    if (file_io::rename_noreplace(USER_OLD_ASIDE, USER_OLD, nullptr))
      return CommitResult::NotSwapped;
    return CommitResult::HalfDone;
  }
  // The journal goes before the old archive: a crash between the two then
  // leaves nothing but a file that the next transfer deletes anyway.
  if (journaled_ && !end_move(err)) return CommitResult::JournalLeft;
  if (!file_io::remove_file(USER_OLD_ASIDE, err)) return CommitResult::AsideLeft;
  if (!file_io::sync_directory(".", err)) return CommitResult::NotDurable;
  return CommitResult::Done;
}

namespace {

// The receiver by name, when it is still the file the move appended to;
// false with *err otherwise.
bool open_same_receiver(const std::string& name, const file_io::Identity& id, File* file,
                        std::string* err) {
  file_io::Status st;
  if (!file->open(name, File::Mode::ReadWrite, err) || !file->status(&st, err)) return false;
  if (st.id == id) return true;
  file->close();
  *err = name + " is not the file the users were appended to";
  return false;
}

// Removes the receiver that the move created, when it is still that file.
bool remove_created_receiver(const std::string& name, const file_io::Identity& id,
                             std::string* err) {
  file_io::Status st;
  if (!file_io::status_of(name, &st, err)) return false;
  if (st.kind == file_io::Kind::Missing) return true;
  if (st.id != id) {
    *err = name + " is not the file the users were appended to";
    return false;
  }
  bool missing = false;
  return file_io::remove_file(name, err, &missing) || missing;
}

}  // namespace

bool UserMove::restore_receiver(std::string* err) {
  if (!opened_) return true;
  if (!existed_) {
    receiver_.close();
    return remove_created_receiver(receiver_name_, receiver_id_, err);
  }
  // Closed already when the swap is what failed.
  const bool restored =
      (receiver_.is_open() || open_same_receiver(receiver_name_, receiver_id_, &receiver_, err)) &&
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

bool archive_is_trusted(const File& archive, std::string* why) {
  file_io::Status st, folder, bbs;
  if (!archive.status(&st, why) || !file_io::folder_status(&folder, why) ||
      !file_io::status_of(USER_BBS, &bbs, why)) {
    return false;
  }
  const bool board_known = bbs.kind == file_io::Kind::Plain;
  const std::string& name = archive.path();
  if (st.owner != file_io::running_user() && st.owner != 0 && st.owner != folder.owner &&
      !(board_known && st.owner == bbs.owner)) {
    *why = name + " belongs to another account (user " + std::to_string(st.owner) +
           "), not to this board; the programs leave it alone";
    return false;
  }
  // Write permission that USER.BBS itself does not give, or given to a
  // group other than USER.BBS's.
  const std::uint32_t board_writers = board_known ? bbs.mode & 022 : 0;
  const bool wider = (st.mode & 022 & ~board_writers) != 0 ||
                     ((st.mode & 020) != 0 && st.group != bbs.group);
  if (wider) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.mode & 07777));
    *why = name + " can be written by accounts that cannot write USER.BBS (mode " + mode +
           "); the programs leave it alone";
    return false;
  }
  return true;
}

std::string commit_failure_message(CommitResult result, const std::string& rewritten,
                                   const std::string& err) {
  // Appended rather than put in front: g++ 12 at -O3 sees an overlap
  // (-Wrestrict) in a text put in front of a temporary string.
  const std::string error = std::string("\n").append(reason_line(err));
  switch (result) {
    case CommitResult::Done:
    case CommitResult::ReceiverNotSynced:
    case CommitResult::NotSwapped:
      return "";
    case CommitResult::HalfDone: {
      const std::string aside = rewritten == USER_OLD ? USER_OLD_ASIDE : USER_BAK;
      return error + rewritten + " is missing: the old contents are in " + aside +
             ", the new contents in " + USER_SCRATCH + ".\n";
    }
    case CommitResult::NotDurable:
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

bool stat_of(const std::string& path, file_io::Status* st) {
  std::string ignored;
  return file_io::status_of(path, st, &ignored) && st->kind != file_io::Kind::Missing;
}

// USER.$$$ is a finished file that the swap was putting in place of the
// file now set aside: whole records, last written no later than the moment
// the other file got its aside name, as the swap's order guarantees.
bool finished_before(const file_io::Status& scratch, const file_io::Status& aside) {
  return aside.kind == file_io::Kind::Plain && scratch.kind == file_io::Kind::Plain &&
         scratch.size % RECORD_SIZE == 0 && scratch.modified_ns <= aside.changed_ns;
}

// The file a swap rewrites and where the swap set the old one.
struct SwapFiles {
  std::string rewritten, aside;
};

const SwapFiles MAIN_SWAP{USER_BBS, USER_BAK};
const SwapFiles ARCHIVE_SWAP{USER_OLD, USER_OLD_ASIDE};

std::string damaged(const std::string& why) {
  return USER_MOVE_JOURNAL + ", the record of an interrupted move, was not trusted (" + why +
         "); no file was changed. Check USER.BBS and USER.OLD, then delete " + USER_MOVE_JOURNAL +
         ".\n";
}

Recovery drop_journal(const std::string& said, std::string* message) {
  std::string err;
  if (!end_move(&err)) {
    *message = said + reason_line(err);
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
    *message = said + reason_line(err);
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
  file_io::Status st;
  if (!file_io::status_of(j.receiver, &st, &err)) {
    *message = damaged(err);
    return Recovery::Failed;
  }
  const bool present = st.kind != file_io::Kind::Missing;
  // Only the very file that received the users is ever cut back or
  // removed: a journal must not be a way to truncate any other.
  if (present && st.kind != file_io::Kind::Plain) {
    *message = damaged(file_io::refusal_of(j.receiver, st));
    return Recovery::Failed;
  }
  if (present && st.id != j.receiver_id) {
    *message = damaged(j.receiver + " is not the file the users were appended to");
    return Recovery::Failed;
  }
  if (j.receiver_existed && (!present || st.size < j.receiver_length)) {
    // Shorter than before the move: something else changed it, and
    // cutting or growing it now would be a guess.
    *message = damaged(j.receiver + (present ? " is shorter than before the move" : " is missing"));
    return Recovery::Failed;
  }
  bool restored = true;
  if (!j.receiver_existed) {
    restored = remove_created_receiver(j.receiver, j.receiver_id, &err);
  } else if (st.size > j.receiver_length) {
    File receiver;
    restored = open_same_receiver(j.receiver, j.receiver_id, &receiver, &err) &&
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
    if (!file_io::file_size(j.scratch, &size, &err)) {
      *message = damaged(j.rewritten + " is missing and " + err);
      return Recovery::Failed;
    }
    if (size % RECORD_SIZE != 0) {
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
  file_io::Status st, aside, scratch;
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
