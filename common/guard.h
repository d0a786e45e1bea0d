// SPDX-License-Identifier: MIT
// What keeps the three programs from spoiling each other's work: one
// program at a time on the file set of a directory, and, before any of them
// starts on the files, the settling of whatever a crash interrupted
// (recover_interrupted_swap, common/move.h, and
// recover_interrupted_renumbering, common/renumber.h).
#pragma once

#include <ostream>
#include <string>

// The lock on a directory's file set: an advisory flock on the lock file
// USER.$LK of the directory, a file of the set that the program holding
// the lock made owner-only.  Not a lock on the directory itself, which any
// account that can read the directory could take and so stop every
// program; nor on USER.BBS, which the swap renames.
//
// A lock file that the programs cannot trust (a link, not a plain file,
// with another name, owned by an account other than the running user, root
// or the owner of USER.BBS, or open to group or others) may have been
// planted by another account, which could then hold it: it is replaced by
// a fresh one.  Once the lock is taken, the name must still lead to the
// locked file, or the whole step is taken again, so that two programs
// never hold locks on two different files.  Releasing the lock removes
// the file.
class DirectoryLock {
 public:
  DirectoryLock() = default;
  DirectoryLock(const DirectoryLock&) = delete;
  DirectoryLock& operator=(const DirectoryLock&) = delete;
  ~DirectoryLock();

  enum class Result { Locked, InUse, Failed };
  // Takes the lock of the directory dir without waiting.  InUse when
  // another program holds it.
  Result acquire(const std::string& dir, std::string* err);
  // The same for the current directory, which from now on, until
  // release, is the folder of the file layer (file_io::open_folder).
  Result acquire_folder(std::string* err);
  void release();
  bool held() const { return fd_ >= 0; }

 private:
  Result lock_in(int dir_fd, std::string* err);
  int dir_fd_ = -1;
  int fd_ = -1;
  std::string name_;
  bool is_folder_ = false;
};

// The text every program prints when the lock is held elsewhere.
inline const char* const FILES_IN_USE_MESSAGE =
    "USER.BBS is in use by another program; try again when it has finished.\n";

enum class GuardStatus { Ready, InUse, Failed };

// What a run is about to change, for the board beside the suite
// (common/board_watch.h).  Given one, the lock is taken only while the
// board holds none of its files, and USERBBS_WAIT may make the run wait
// for the lock and for the board; without one (the editor) the lock is
// refused at once when held, as always.
struct BoardWatch;

// Takes the lock on the current directory and settles how the fixed names
// are spelt there (common/file_set.h), or prints why it cannot go on:
// FILES_IN_USE_MESSAGE or who holds a file of the board (InUse), the error,
// or the two spellings of one name side by side (Failed; the lock is not
// kept).  The first half of
// guard_file_set, for a run that must change nothing at all.
GuardStatus take_directory_lock(DirectoryLock& lock, std::ostream& out,
                                const BoardWatch* board = nullptr);

// What each program does before it touches a user file: takes the lock on
// the current directory, to be held for as long as the program works on
// the files, and, holding it, completes an interrupted swap, then an
// interrupted renumbering of the message files.  Prints on out what was
// completed, or why the program cannot go on: InUse after
// FILES_IN_USE_MESSAGE or the board's holder, Failed when the lock cannot
// be taken, a journal is not trusted, or USER.BBS is missing and the
// interrupted swap cannot be completed.
GuardStatus guard_file_set(DirectoryLock& lock, std::ostream& out,
                           const BoardWatch* board = nullptr);
