#include "common/guard.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/file_io.h"
#include "common/file_set.h"
#include "common/move_journal.h"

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
  return S_ISREG(aside.st_mode) && S_ISREG(scratch.st_mode) && scratch.st_size % 180 == 0 &&
         not_later(scratch.st_mtim, aside.st_ctim);
}

}  // namespace

bool swap_was_interrupted() {
  struct stat bbs, bak, scratch;
  return !stat_of(USER_BBS, &bbs) && stat_of(USER_BAK, &bak) && stat_of(USER_SCRATCH, &scratch) &&
         finished_before(scratch, bak);
}

Recovery recover_interrupted_swap(std::string* message) {
  message->clear();
  // A move's journal knows which files are whose, so it decides first.
  if (move_journal_present()) return resolve_move_journal(message);
  struct stat bbs, old, aside, scratch;
  if (!stat_of(USER_SCRATCH, &scratch)) return Recovery::NotNeeded;
  std::string err;
  if (!stat_of(USER_BBS, &bbs)) {
    if (!stat_of(USER_BAK, &aside) || !finished_before(scratch, aside)) return Recovery::NotNeeded;
    if (!file_io::rename_noreplace(USER_SCRATCH, USER_BBS, &err)) {
      *message = "USER.BBS is missing after an interrupted update, and USER.$$$ could not take "
                 "its place (" + err + "). The old contents are in USER.BAK, the new in USER.$$$.\n";
      return Recovery::Failed;
    }
    file_io::sync_directory(".", &err);
    *message = "Completed an interrupted update: USER.$$$ is now USER.BBS; the previous file is "
               "USER.BAK.\n";
    return Recovery::Completed;
  }
  // The editor's transfer rewrites USER.OLD the same way, with the old
  // archive set aside as USER.O$$ and deleted once the new one has its name.
  if (stat_of(USER_OLD, &old) || !stat_of(USER_OLD_ASIDE, &aside) || !finished_before(scratch, aside))
    return Recovery::NotNeeded;
  if (!file_io::rename_noreplace(USER_SCRATCH, USER_OLD, &err)) {
    *message = "USER.OLD is missing after an interrupted update, and USER.$$$ could not take "
               "its place (" + err + "). The old contents are in USER.O$$, the new in USER.$$$.\n";
    return Recovery::Failed;
  }
  file_io::remove_file(USER_OLD_ASIDE, &err);
  file_io::sync_directory(".", &err);
  *message = "Completed an interrupted update: USER.$$$ is now USER.OLD.\n";
  return Recovery::Completed;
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

}  // namespace

GuardStatus take_directory_lock(DirectoryLock& lock, std::ostream& out) {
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

GuardStatus guard_file_set(DirectoryLock& lock, std::ostream& out) {
  const GuardStatus locked = take_directory_lock(lock, out);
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
