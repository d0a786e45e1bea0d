// SPDX-License-Identifier: MIT
#include "common/guard.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <vector>

#include "common/board_watch.h"
#include "common/file_io.h"
#include "common/file_set.h"
#include "common/move.h"
#include "common/reason.h"
#include "common/renumber.h"

#ifndef RENAME_NOREPLACE
#define RENAME_NOREPLACE (1 << 0)
#endif
#ifndef RENAME_EXCHANGE
#define RENAME_EXCHANGE (1 << 1)
#endif

namespace {

// The account that owns USER.BBS: its lock files are trusted, and root
// gives it the lock files it makes, so that the sysop's own account can
// still open them.
struct BoardOwner {
  bool known = false;
  uid_t user = 0;
  gid_t group = 0;
};

bool same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool trusted(const struct stat& st, const BoardOwner& board) {
  const uid_t me = ::geteuid();
  const bool owner_ok = st.st_uid == me || st.st_uid == 0 ||
                        (board.known && st.st_uid == board.user);
  // A lock file that was ever open to others may be held open by them.
  return S_ISREG(st.st_mode) && st.st_nlink == 1 && (st.st_mode & 077) == 0 && owner_ok;
}

int renameat2_call(int dir, const std::string& from, const std::string& to, unsigned flags) {
  return static_cast<int>(::syscall(SYS_renameat2, dir, from.c_str(), dir, to.c_str(), flags));
}

std::string why(const std::string& what, int error) { return what + ": " + std::strerror(error); }

// A new lock file, owner-only; -1 with errno when the name is taken.
int create_lock_file(int dir, const std::string& name, const BoardOwner& board) {
  int fd = ::openat(dir, name.c_str(), O_RDONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd >= 0 && ::geteuid() == 0 && board.known && ::fchown(fd, board.user, board.group) != 0) {
    // Then it stays root's; root's own runs can still take it.
  }
  return fd;
}

// True when the name still leads to the open lock file.
bool still_named(int dir, const std::string& name, int fd) {
  struct stat held {
  }, named{};
  return ::fstat(fd, &held) == 0 &&
         ::fstatat(dir, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && same_file(held, named);
}

enum class Step { Locked, InUse, Failed, Again };

// Takes the lock on an open lock file.
Step lock_open_file(int dir, const std::string& name, int fd, int* out, std::string* err) {
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    int saved = errno;
    ::close(fd);
    if (saved == EWOULDBLOCK) return Step::InUse;
    *err = why("cannot lock " + name, saved);
    return Step::Failed;
  }
  // Replaced between the open and the lock: the lock is on a file that no
  // other program will find.
  if (!still_named(dir, name, fd)) {
    ::close(fd);
    return Step::Again;
  }
  *out = fd;
  return Step::Locked;
}

// Puts a fresh lock file, locked already, in the place of one that cannot
// be trusted.  The two are exchanged in one step, so that the name never
// leads to nothing and nothing but an untrusted file is ever taken from
// it: when a lock file of the programs arrived there meanwhile and is
// held, it gets its place back and its holder is the one at work.
// Without RENAME_EXCHANGE the untrusted file is removed by name.
Step replace_untrusted(int dir, const std::string& name, const struct stat& seen,
                       const BoardOwner& board, int* out, std::string* err) {
  const std::string fresh = name + "." + std::to_string(::getpid());
  ::unlinkat(dir, fresh.c_str(), 0);
  int fd = create_lock_file(dir, fresh, board);
  if (fd < 0) {
    *err = why("cannot create " + fresh, errno);
    return Step::Failed;
  }
  ::flock(fd, LOCK_EX | LOCK_NB);  // nobody else can have opened it
  if (renameat2_call(dir, fresh, name, RENAME_EXCHANGE) != 0) {
    const int saved = errno;
    if (saved == ENOENT && renameat2_call(dir, fresh, name, RENAME_NOREPLACE) == 0) {
      if (still_named(dir, name, fd)) {
        *out = fd;
        return Step::Locked;
      }
    }
    ::unlinkat(dir, fresh.c_str(), 0);
    ::close(fd);
    if (saved == EINVAL || saved == ENOSYS) {
      if (::unlinkat(dir, name.c_str(), 0) != 0 && errno != ENOENT) {
        *err = why("cannot replace " + name, errno);
        return Step::Failed;
      }
      return Step::Again;
    }
    if (saved == ENOENT || saved == EEXIST) return Step::Again;
    *err = why("cannot replace " + name, saved);
    return Step::Failed;
  }
  // `fresh` now names what `name` led to.
  struct stat displaced {};
  if (::fstatat(dir, fresh.c_str(), &displaced, AT_SYMLINK_NOFOLLOW) == 0 &&
      !same_file(displaced, seen) && trusted(displaced, board)) {
    int other = ::openat(dir, fresh.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    const bool held = other < 0 || ::flock(other, LOCK_EX | LOCK_NB) != 0;
    if (other >= 0) ::close(other);
    if (held) {
      renameat2_call(dir, fresh, name, RENAME_EXCHANGE);
      if (still_named(dir, fresh, fd)) ::unlinkat(dir, fresh.c_str(), 0);
      ::close(fd);
      return Step::InUse;
    }
  }
  ::unlinkat(dir, fresh.c_str(), 0);
  if (!still_named(dir, name, fd)) {
    ::close(fd);
    return Step::Again;
  }
  *out = fd;
  return Step::Locked;
}

// One attempt at the lock file as it is found now.
Step try_lock_file(int dir, const std::string& name, const BoardOwner& board, int* out,
                   std::string* err) {
  struct stat seen {};
  if (::fstatat(dir, name.c_str(), &seen, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno != ENOENT) {
      *err = why("cannot look at " + name, errno);
      return Step::Failed;
    }
    int fd = create_lock_file(dir, name, board);
    if (fd < 0) {
      if (errno == EEXIST) return Step::Again;
      *err = why("cannot create the lock file " + name, errno);
      return Step::Failed;
    }
    return lock_open_file(dir, name, fd, out, err);
  }
  if (!trusted(seen, board)) return replace_untrusted(dir, name, seen, board, out, err);
  int fd = ::openat(dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    if (errno == ENOENT || errno == ELOOP) return Step::Again;
    *err = why("cannot open " + name, errno);
    return Step::Failed;
  }
  struct stat opened {};
  if (::fstat(fd, &opened) != 0 || !same_file(opened, seen)) {
    ::close(fd);
    return Step::Again;
  }
  return lock_open_file(dir, name, fd, out, err);
}

// How the lock file and USER.BBS are spelt in the directory, and who owns
// USER.BBS.  False with *err when one name is spelt two ways.
bool find_names(int dir, std::string* lock_name, BoardOwner* board, std::string* err) {
  std::vector<std::string> listing;
  int fd = ::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* d = fd >= 0 ? ::fdopendir(fd) : nullptr;
  if (!d) {
    if (fd >= 0) ::close(fd);
    *err = why("cannot read the directory", errno);
    return false;
  }
  while (dirent* e = ::readdir(d)) listing.emplace_back(e->d_name);
  ::closedir(d);
  FileSetNames names;
  std::string said;
  if (choose_file_names(listing, &names, &said) != NamesStatus::Ready) {
    *err = said.substr(0, said.size() - 1);
    return false;
  }
  std::string bbs_name = USER_BBS;
  for (const auto& [fixed, on_disk] : names.spellings) {
    if (fixed == USER_LOCK) *lock_name = on_disk;
    if (fixed == USER_BBS) bbs_name = on_disk;
  }
  struct stat bbs {};
  if (::fstatat(dir, bbs_name.c_str(), &bbs, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(bbs.st_mode)) {
    *board = {true, bbs.st_uid, bbs.st_gid};
  }
  return true;
}

}  // namespace

DirectoryLock::~DirectoryLock() { release(); }

DirectoryLock::Result DirectoryLock::lock_in(int dir_fd, std::string* err) {
  std::string ignored;
  if (!err) err = &ignored;
  BoardOwner board;
  std::string name = USER_LOCK;
  if (!find_names(dir_fd, &name, &board, err)) return Result::Failed;
  for (int attempt = 0; attempt < 16; ++attempt) {
    int fd = -1;
    switch (try_lock_file(dir_fd, name, board, &fd, err)) {
      case Step::Locked:
        dir_fd_ = dir_fd;
        fd_ = fd;
        name_ = name;
        return Result::Locked;
      case Step::InUse:
        return Result::InUse;
      case Step::Failed:
        return Result::Failed;
      case Step::Again:
        break;
    }
  }
  *err = name + " kept changing while the lock was taken";
  return Result::Failed;
}

DirectoryLock::Result DirectoryLock::acquire(const std::string& dir, std::string* err) {
  release();
  int dir_fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir_fd < 0) {
    if (err) *err = "cannot open the directory " + dir + ": " + std::strerror(errno);
    return Result::Failed;
  }
  const Result result = lock_in(dir_fd, err);
  if (result != Result::Locked) ::close(dir_fd);
  return result;
}

DirectoryLock::Result DirectoryLock::acquire_folder(std::string* err) {
  const Result result = acquire(".", err);
  if (result != Result::Locked) return result;
  if (!file_io::open_folder(err)) {
    release();
    return Result::Failed;
  }
  is_folder_ = true;
  return result;
}

void DirectoryLock::release() {
  if (fd_ >= 0) {
    // Removed while it is still locked, and only when it is still the
    // file this program locked: a program that opened it meanwhile finds
    // the name gone once it has the lock, and takes the step again.
    if (still_named(dir_fd_, name_, fd_)) ::unlinkat(dir_fd_, name_.c_str(), 0);
    ::close(fd_);  // closing the descriptor drops the lock
  }
  if (dir_fd_ >= 0) ::close(dir_fd_);
  if (is_folder_) file_io::close_folder();
  fd_ = -1;
  dir_fd_ = -1;
  is_folder_ = false;
}

namespace {

// With the lock held the directory cannot change under the choice, so the
// spellings chosen here stay right for the whole run.
GuardStatus settle_names(DirectoryLock* lock, std::ostream& out) {
  std::string said;
  if (settle_file_names(&said) == NamesStatus::Ready) return GuardStatus::Ready;
  out << said;
  if (lock) lock->release();
  return GuardStatus::Failed;
}

// One try at the lock, without waiting.
GuardStatus take_lock_once(DirectoryLock& lock, std::ostream& out) {
  // Two spellings of one name are refused before the lock file is made
  // in either of them.
  if (settle_names(nullptr, out) != GuardStatus::Ready) return GuardStatus::Failed;
  std::string err;
  switch (lock.acquire_folder(&err)) {
    case DirectoryLock::Result::Locked:
      return settle_names(&lock, out);
    case DirectoryLock::Result::InUse:
      out << FILES_IN_USE_MESSAGE;
      return GuardStatus::InUse;
    case DirectoryLock::Result::Failed:
      out << reason_line(err);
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
  recovered = recover_interrupted_renumbering(&message);
  out << message;
  if (recovered == Recovery::Failed) {
    lock.release();
    return GuardStatus::Failed;
  }
  return GuardStatus::Ready;
}
