// SPDX-License-Identifier: MIT
#include "report/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>

namespace {

// Reads errno, so it must run before any other call that could change it.
std::string why(const std::string& path) { return path + ": " + std::strerror(errno); }

// Meant for a mode already known not to be a regular file, so what falls through to the last line
// is a character or block device.
std::string kind_text(mode_t mode) {
  if (S_ISLNK(mode)) return "a symbolic link";
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISSOCK(mode)) return "a socket";
  return "a device";
}

}  // namespace

// The discard comes first because its unlink works relative to folder_, which must still be open.
// After a successful commit only the folder is left to close.
OutputFile::~OutputFile() {
  discard();
  if (folder_ >= 0) ::close(folder_);
}

// Resetting both members makes a second call do nothing.
void OutputFile::discard() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  // Only the file this export made goes, by the name it made.
  if (!scratch_.empty()) ::unlinkat(folder_, scratch_.c_str(), 0);
  scratch_.clear();
}

// Call it once per object, before write and commit. folder_ stays open afterwards for the rename
// and the folder sync, and the destructor cleans up after any result.
OutputFile::Opened OutputFile::open(const std::string& target,
                                    const std::vector<std::string>& guarded, std::string* err) {
  target_ = target;
  const std::size_t slash = target.find_last_of('/');
  // "out/users.csv" splits into "out" and "users.csv", and "users.csv" alone into "." and itself.
  // "/users.csv" needs its own case, as the text before its slash is empty.
  const std::string folder = slash == std::string::npos ? "."
                             : slash == 0               ? "/"
                                                        : target.substr(0, slash);
  base_ = slash == std::string::npos ? target : target.substr(slash + 1);
  if (base_.empty() || base_ == "." || base_ == "..") {
    *err = "will not write the export to " + target + ": it names a folder, not a file";
    return Opened::Refused;
  }
  folder_ = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder_ < 0) {
    *err = "cannot open the folder " + why(folder);
    return Opened::Failed;
  }
  struct stat there {};
  if (::fstatat(folder_, base_.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0) {
    if (!S_ISREG(there.st_mode)) {
      *err = "will not write the export over " + target + ", " + kind_text(there.st_mode) +
             ", not a plain file";
      return Opened::Refused;
    }
    for (const std::string& name : guarded) {
      struct stat user_file {};
      // stat follows links, so a guarded name that is a link is compared by the file it leads to.
      if (::stat(name.c_str(), &user_file) == 0 && user_file.st_dev == there.st_dev &&
          user_file.st_ino == there.st_ino) {
        *err = "will not write the export over " + target + ", which is the user file " + name +
               " itself";
        return Opened::Refused;
      }
    }
  } else if (errno != ENOENT) {
    *err = "cannot look at " + why(target);
    return Opened::Failed;
  }
  // A fresh name of its own, so that no file another account prepared
  // (or holds open) is ever written.
  std::random_device random;
  // O_EXCL makes a name already taken fail with EEXIST, the one error that another random name can
  // cure. scratch_ is set only on success, so discard never unlinks a file that was here before.
  for (int attempt = 0; attempt < 16 && fd_ < 0; ++attempt) {
    const std::string name = "." + base_ + "." + std::to_string(random() % 1000000000u) + ".tmp";
    fd_ =
        ::openat(folder_, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd_ >= 0)
      scratch_ = name;
    else if (errno != EEXIST)
      break;
  }
  if (fd_ < 0) {
    *err = "cannot create a new file beside " + why(target);
    return Opened::Failed;
  }
  // The passwords stay the owner's whatever the umask.
  ::fchmod(fd_, 0600);
  return Opened::Ready;
}

bool OutputFile::write(const char* data, std::size_t length, std::string* err) {
  // The disk starts on each piece while the next is made, which leaves
  // the sync at the end less to wait for; only advice, it cannot fail.
  const std::uint64_t start = written_;
  written_ += length;
  // One call may take fewer bytes than asked, so the loop goes on with the rest.
  while (length > 0) {
    const ssize_t n = ::write(fd_, data, length);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      *err = "cannot write " + why(target_);
      return false;
    }
    data += n;
    length -= static_cast<std::size_t>(n);
  }
  ::sync_file_range(fd_, static_cast<off_t>(start), static_cast<off_t>(written_ - start),
                    SYNC_FILE_RANGE_WRITE);
  return true;
}

bool OutputFile::commit(std::string* err) {
  // The data must be on the disk before the rename, or a crash could leave the target's name on
  // incomplete contents.
  if (::fsync(fd_) != 0) {
    *err = "cannot sync " + why(target_);
    return false;
  }
  ::close(fd_);
  fd_ = -1;
  // When this fails scratch_ is still set, so the destructor removes the new file.
  if (::renameat(folder_, scratch_.c_str(), folder_, base_.c_str()) != 0) {
    *err = "cannot put the export in place as " + why(target_);
    return false;
  }
  scratch_.clear();
  // The rename is a change to the folder, so it needs a sync of its own. False here still means
  // that the target has been replaced.
  if (::fsync(folder_) != 0) {
    *err = "the export is in place, but its folder could not be synced: " + why(target_);
    return false;
  }
  return true;
}
