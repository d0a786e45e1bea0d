// SPDX-License-Identifier: MIT
// What keeps the three programs from spoiling each other's work: one
// program at a time on the file set of a directory, and, before any of them
// starts on the files, the settling of whatever a crash interrupted
// (recover_interrupted_swap, common/move.h).
#pragma once

#include <ostream>
#include <string>

// An advisory lock on the directory itself, not on USER.BBS: the swap
// renames USER.BBS to USER.BAK, and a lock on the file would move with it.
class DirectoryLock {
 public:
  DirectoryLock() = default;
  DirectoryLock(const DirectoryLock&) = delete;
  DirectoryLock& operator=(const DirectoryLock&) = delete;
  ~DirectoryLock();

  enum class Result { Locked, InUse, Failed };
  // Takes the lock without waiting.  InUse when another program holds it.
  Result acquire(const std::string& dir, std::string* err);
  void release();
  bool held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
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
// the files, and, holding it, completes an interrupted swap.  Prints on out
// what was completed, or why the program cannot go on: InUse after
// FILES_IN_USE_MESSAGE or the board's holder, Failed when the lock cannot be taken or USER.BBS is
// missing and the interrupted swap cannot be completed.
GuardStatus guard_file_set(DirectoryLock& lock, std::ostream& out,
                           const BoardWatch* board = nullptr);
