#include "common/guard.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/file_io.h"
#include "common/file_set.h"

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

bool stat_of(const std::string& path, struct stat* st) { return ::lstat(path.c_str(), st) == 0; }

bool not_later(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec <= b.tv_nsec);
}

}  // namespace

bool swap_was_interrupted() {
  struct stat bbs, bak, scratch;
  if (stat_of(USER_BBS, &bbs) || !stat_of(USER_BAK, &bak) || !stat_of(USER_SCRATCH, &scratch))
    return false;
  return S_ISREG(bak.st_mode) && S_ISREG(scratch.st_mode) && scratch.st_size % 180 == 0 &&
         not_later(scratch.st_mtim, bak.st_ctim);
}

Recovery recover_interrupted_swap(std::string* message) {
  message->clear();
  if (!swap_was_interrupted()) return Recovery::NotNeeded;
  std::string err;
  if (!file_io::rename_noreplace(USER_SCRATCH, USER_BBS, &err)) {
    *message = "USER.BBS is missing after an interrupted update, and USER.$$$ could not take its "
               "place (" + err + "). The old contents are in USER.BAK, the new in USER.$$$.\n";
    return Recovery::Failed;
  }
  file_io::sync_directory(".", &err);
  *message = "Completed an interrupted update: USER.$$$ is now USER.BBS; the previous file is "
             "USER.BAK.\n";
  return Recovery::Completed;
}

GuardStatus guard_file_set(DirectoryLock& lock, std::ostream& out) {
  std::string err;
  switch (lock.acquire(".", &err)) {
    case DirectoryLock::Result::Locked:
      break;
    case DirectoryLock::Result::InUse:
      out << FILES_IN_USE_MESSAGE;
      return GuardStatus::InUse;
    case DirectoryLock::Result::Failed:
      out << "Error: " << err << ".\n";
      return GuardStatus::Failed;
  }
  std::string message;
  Recovery recovered = recover_interrupted_swap(&message);
  out << message;
  if (recovered == Recovery::Failed) {
    lock.release();
    return GuardStatus::Failed;
  }
  return GuardStatus::Ready;
}
