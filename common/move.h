// SPDX-License-Identifier: MIT
// One move of users out of a user file that is being rewritten (USER.BBS,
// or USER.OLD for the editor's transfer) into another file that receives
// them.  The rewritten file's new contents are written to USER.$$$ by the
// caller; this transaction owns the receiving file, the journal that makes
// a crash recoverable, and the swap that puts USER.$$$ in place.
//
//   open_receiver  receiving file opened for appending, a partial record
//                  cut off, its earlier length kept
//   begin          journal written and synced: appending may start
//   append         (or receiver() through a RecordWriter)
//   commit         receiver synced, swap, directory synced, journal removed
//   roll_back      USER.$$$ deleted, receiver cut back or removed, journal
//                  removed
//
// At every moment each moved user is in exactly one of the two files, or
// the journal tells the next start how to make it so; recover_interrupted_swap
// below is that next start.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "common/file_io.h"

enum class CommitResult {
  Done,               // swapped, synced, journal removed
  ReceiverNotSynced,  // nothing renamed: roll back
  NotSwapped,         // the swap did not begin, the rewritten file is as it was: roll back
  HalfDone,           // the rewritten file is missing: old contents aside, new in USER.$$$;
                      // the journal stays and tells the next start which is which
  NotDurable,         // swapped, but the directory could not be synced
  JournalLeft,        // swapped; the journal could not be removed (the next start drops it)
  AsideLeft,          // transfer swapped; the old USER.OLD set aside could not be deleted
};

// True when the rewritten file now holds the new contents.
bool swapped(CommitResult result);

enum class RollbackResult {
  Restored,      // every file as before the move
  ReceiverKept,  // the receiver could not be given back; the journal stays for the next start
  JournalLeft,   // restored, but the journal could not be removed
};

class UserMove {
 public:
  // rewritten: USER.BBS (set aside as USER.BAK) or USER.OLD (set aside as
  // USER.O$$ and deleted once its successor has its name).
  UserMove(std::string rewritten, std::string receiver);
  UserMove(const UserMove&) = delete;
  UserMove& operator=(const UserMove&) = delete;

  // False with *err when the receiver cannot be opened or readied; a file
  // that this call created goes again, so nothing has changed.  A receiver
  // that is refused for what it is (refused() true: not a plain name of
  // the folder, a link, not a plain file, or an archive that cannot be
  // trusted) is left as it was.
  bool open_receiver(std::string* err);
  bool refused() const { return refused_; }
  // Writes and syncs the journal.  Nothing may be appended before this
  // returns true.  After a false, roll_back removes what was written.
  bool begin(std::string* err);
  bool append(const void* bytes, std::size_t length, std::string* err);
  // For callers that append through a RecordWriter.
  file_io::File& receiver() { return receiver_; }

  // The caller has finished (synced and closed) USER.$$$ and closed the
  // rewritten file.  A receiver opened but never begun is closed unsynced:
  // nothing was appended to it.
  CommitResult commit(std::string* err);
  // Undoes a move that is not going ahead: for ReceiverNotSynced,
  // NotSwapped, or any failure before commit.
  RollbackResult roll_back(std::string* err);
  // Ends a move that found nobody to move: USER.$$$ deleted, the journal
  // removed, the receiver kept as it now is (created when it was missing).
  bool finish_without_moving(std::string* err);

  const std::string& rewritten() const { return rewritten_; }
  const std::string& receiver_name() const { return receiver_name_; }
  bool receiver_opened() const { return opened_; }
  bool begun() const { return journaled_; }

 private:
  CommitResult swap_main_file(std::string* err);
  CommitResult swap_archive(std::string* err);
  bool restore_receiver(std::string* err);

  std::string rewritten_, receiver_name_;
  file_io::File receiver_;
  bool opened_ = false;
  bool refused_ = false;
  bool existed_ = false;
  file_io::Identity receiver_id_;
  std::uint64_t length_ = 0;
  bool journaled_ = false;
};

// Whether users may be moved into an existing archive (USER.OLD, a purge
// file), or the editor may open one: another account may have planted it
// in a folder it can write, to be handed the purged users' passwords or to
// slip users of its own in.  It must belong to the running user, root, the
// owner of the folder or the owner of USER.BBS, and it may not be writable
// by anybody who cannot write USER.BBS.  False with the sentence that says
// why in *why.
bool archive_is_trusted(const file_io::File& archive, std::string* why);

// What a program prints when a commit did not end as Done: where the old
// and the new records are.  Empty for Done and for the results after which
// the caller rolls back (it reports those itself).
std::string commit_failure_message(CommitResult result, const std::string& rewritten,
                                   const std::string& err);

// What every program does at start-up, under the directory lock, before it
// touches a user file: settles a move of users or a swap that a crash cut
// short.
enum class Recovery { NotNeeded, Completed, Failed };

// A crash between the two renames of the swap leaves no USER.BBS, the old
// file as USER.BAK and the finished new one as USER.$$$.  This completes
// that swap.  The state is recognised only when USER.$$$ holds whole records
// and was last written no later than USER.BAK got its name, as the swap's
// order guarantees.  The editor's transfer leaves the same state with
// USER.OLD and USER.O$$, and is completed the same way.
//
// When the journal of a move of users (USER.$MV) is there, it decides
// instead: the move is taken back when the swap had not happened, the swap
// completed when it was cut short between its renames, or only the journal
// dropped when the swap was done.  A journal that cannot be read or does
// not fit the files is left alone (Failed).
//
// *message tells what was done (empty for NotNeeded), or why the program
// cannot go on.  A completed swap whose directory cannot be synced is
// Completed, with the warning in *message.
Recovery recover_interrupted_swap(std::string* message);

// True when the files are in the state recover_interrupted_swap completes
// without a journal; for a program that must not change anything, such as
// a dry run.
bool swap_was_interrupted();
