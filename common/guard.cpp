// SPDX-License-Identifier: MIT
#include "common/guard.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/board_watch.h"
#include "common/file_set.h"
#include "common/move.h"

DirectoryLock::~DirectoryLock() { release(); }

DirectoryLock::Result DirectoryLock::acquire(const std::string& dir, std::string* err) {
  release();
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    if (err) *err = "cannot open the directory " + dir + ": " + std::strerror(errno);
    return Result::Failed;
  }
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    int saved = errno;
    ::close(fd);
    if (saved == EWOULDBLOCK) return Result::InUse;
    if (err) *err = "cannot lock the directory " + dir + ": " + std::strerror(saved);
    return Result::Failed;
  }
  fd_ = fd;
  return Result::Locked;
}

void DirectoryLock::release() {
  if (fd_ >= 0) ::close(fd_);  // closing the descriptor drops the lock
  fd_ = -1;
}

namespace {

// With the lock held the directory cannot change under the choice, so the
// spellings chosen here stay right for the whole run.
GuardStatus settle_names(DirectoryLock& lock, std::ostream& out) {
  std::string said;
  if (settle_file_names(&said) == NamesStatus::Ready) return GuardStatus::Ready;
  out << said;
  lock.release();
  return GuardStatus::Failed;
}

// One try at the lock, without waiting.
GuardStatus take_lock_once(DirectoryLock& lock, std::ostream& out) {
  std::string err;
  switch (lock.acquire(".", &err)) {
    case DirectoryLock::Result::Locked:
      return settle_names(lock, out);
    case DirectoryLock::Result::InUse:
      out << FILES_IN_USE_MESSAGE;
      return GuardStatus::InUse;
    case DirectoryLock::Result::Failed:
      out << "Error: " << err << ".\n";
      return GuardStatus::Failed;
  }
  return GuardStatus::Failed;
}

}  // namespace

GuardStatus take_directory_lock(DirectoryLock& lock, std::ostream& out, const BoardWatch* board) {
  if (!board) return take_lock_once(lock, out);
  return take_lock_beside_board(
      *board, out, [&lock](std::ostream& said) { return take_lock_once(lock, said); },
      [&lock] { lock.release(); });
}

GuardStatus guard_file_set(DirectoryLock& lock, std::ostream& out, const BoardWatch* board) {
  const GuardStatus locked = take_directory_lock(lock, out, board);
  if (locked != GuardStatus::Ready) return locked;
  std::string message;
  Recovery recovered = recover_interrupted_swap(&message);
  out << message;
  if (recovered == Recovery::Failed) {
    lock.release();
    return GuardStatus::Failed;
  }
  return GuardStatus::Ready;
}
