// SPDX-License-Identifier: MIT
#include "common/file_io.h"

#include "common/fault_hooks.h"
#include "common/file_errors.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

#ifndef RENAME_NOREPLACE
#define RENAME_NOREPLACE (1 << 0)
#endif

namespace file_io {

bool fail(std::string* err, std::string_view what, const std::string& path, int error) {
  if (err) {
    *err = std::string(what) + " " + path + ": " + std::strerror(error);
  }
  errno = error;
  return false;
}

bool fault(std::string* err, Op op, const std::string& path) {
  return fail(err, std::string("cannot ") + std::string(op_name(op)), path, EIO);
}

namespace {

const char* const LINK_REFUSAL =
    " is a symbolic link; the programs do not follow links in the BBS folder";

// The folder's descriptor; AT_FDCWD until one is opened, which works the
// same way as long as nothing changes the current directory.
int folder_fd = AT_FDCWD;

// Where a name lives: a plain name in the folder (spelt as on disk), a
// path as given.
struct Place {
  int dir;
  std::string name;
  bool in_folder;
};

Place place_of(const std::string& path) {
  if (is_plain_name(path)) return {folder_fd, disk_name(path), true};
  return {AT_FDCWD, path, false};
}

Status status_from(const struct stat& st) {
  Status s;
  if (S_ISREG(st.st_mode)) {
    s.kind = Kind::Plain;
  } else if (S_ISLNK(st.st_mode)) {
    s.kind = Kind::Link;
  } else if (S_ISDIR(st.st_mode)) {
    s.kind = Kind::Folder;
  } else {
    s.kind = Kind::Other;
  }
  s.id = {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
  s.owner = st.st_uid;
  s.group = st.st_gid;
  s.mode = st.st_mode & 07777;
  s.links = static_cast<std::uint64_t>(st.st_nlink);
  s.size = static_cast<std::uint64_t>(st.st_size);
  s.modified_ns = std::int64_t{st.st_mtim.tv_sec} * 1000000000 + st.st_mtim.tv_nsec;
  s.changed_ns = std::int64_t{st.st_ctim.tv_sec} * 1000000000 + st.st_ctim.tv_nsec;
  return s;
}

const char* kind_of_special(mode_t mode) {
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a plain file";
}

// The sentence for a file that is there but is not a plain file.
std::string not_plain(const std::string& name, const struct stat& st) {
  if (S_ISLNK(st.st_mode)) return refusal_of(name, status_from(st));
  if (S_ISDIR(st.st_mode)) return name + " is a folder, not a plain file";
  return name + " is " + kind_of_special(st.st_mode) + ", not a plain file";
}

// The open flags of a mode.  In the folder a new file is made fresh (after
// whatever had its name is gone) and an append makes the file only once
// it is found missing; a path outside it is opened as the user named it.
int open_flags(File::Mode mode, bool in_folder) {
  switch (mode) {
    case File::Mode::Read:
      return O_RDONLY;
    case File::Mode::ReadWrite:
      return O_RDWR;
    case File::Mode::Create:
      return O_RDWR | O_CREAT | (in_folder ? O_EXCL : O_TRUNC);
    case File::Mode::Append:
      return O_RDWR | O_APPEND | (in_folder ? 0 : O_CREAT);
  }
  return O_RDONLY;
}

bool refuse(std::string* err, const std::string& sentence, int error) {
  if (err) *err = sentence;
  errno = error;
  return false;
}

}  // namespace

bool open_folder(std::string* err) {
  int fd = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return fail(err, "cannot open", "the current directory", errno);
  close_folder();
  folder_fd = fd;
  return true;
}

int folder_descriptor() { return folder_fd; }

bool status_of_descriptor(int fd, Status* out) {
  struct stat st {};
  if (fd < 0 || ::fstat(fd, &st) != 0) return false;
  *out = status_from(st);
  return true;
}

bool same_state(const Status& a, const Status& b) {
  if (a.kind != b.kind) return false;
  if (a.kind == Kind::Missing) return true;
  return a.id == b.id && a.size == b.size && a.modified_ns == b.modified_ns &&
         a.changed_ns == b.changed_ns;
}

void close_folder() {
  if (folder_fd >= 0) ::close(folder_fd);
  folder_fd = AT_FDCWD;
}

bool is_plain_name(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
         name.find('\0') == std::string::npos;
}

bool status_of(const std::string& name, Status* out, std::string* err) {
  const Place at = place_of(name);
  struct stat st {};
  if (::fstatat(at.dir, at.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT) {
      *out = Status{};
      return true;
    }
    return fail(err, "cannot look at", name, errno);
  }
  *out = status_from(st);
  return true;
}

bool folder_status(Status* out, std::string* err) {
  struct stat st {};
  const int rc = folder_fd >= 0 ? ::fstat(folder_fd, &st) : ::stat(".", &st);
  if (rc != 0) return fail(err, "cannot look at", "the current directory", errno);
  *out = status_from(st);
  return true;
}

std::uint32_t running_user() { return ::geteuid(); }

std::string hard_link_refusal(const std::string& name) {
  return name + " has more than one name (a hard link); the programs do not write to it";
}

std::string refusal_of(const std::string& name, const Status& status) {
  switch (status.kind) {
    case Kind::Missing:
    case Kind::Plain:
      return "";
    case Kind::Link:
      return name + LINK_REFUSAL;
    case Kind::Folder:
      return name + " is a folder, not a plain file";
    case Kind::Other:
      return name + " is not a plain file";
  }
  return "";
}

std::string_view op_name(Op op) {
  switch (op) {
    case Op::Open:
      return "open";
    case Op::Read:
      return "read";
    case Op::Write:
      return "write";
    case Op::Flush:
      return "flush";
    case Op::Sync:
      return "sync";
    case Op::Rename:
      return "rename";
    case Op::Delete:
      return "delete";
    case Op::Size:
      return "size";
    case Op::Truncate:
      return "truncate";
    case Op::List:
      return "list";
  }
  return "?";
}

File::File(File&& other) noexcept
    : fd_(other.fd_),
      path_(std::move(other.path_)),
      refused_(other.refused_),
      created_(other.created_),
      appending_(other.appending_),
      end_known_(other.end_known_),
      end_(other.end_) {
  other.fd_ = -1;
}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    close();
    fd_ = other.fd_;
    path_ = std::move(other.path_);
    refused_ = other.refused_;
    created_ = other.created_;
    appending_ = other.appending_;
    end_known_ = other.end_known_;
    end_ = other.end_;
    other.fd_ = -1;
  }
  return *this;
}

File::~File() { close(); }

// Opens a file of the folder, never through a link.  Create makes the file
// fresh (whatever had the name goes first), Append opens it as it is or
// makes it when it is missing.  *fd is the open descriptor.
bool File::open_in_folder(const std::string& name, Mode mode, int* fd, std::string* err) {
  const Place at = place_of(name);
  // Not blocking while it opens: a FIFO in the place of a user file would
  // otherwise keep the program waiting for a writer forever.
  const int base = O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW;
  for (int attempt = 0; attempt < 8; ++attempt) {
    // Anything but a plain file is refused before it is opened at all:
    // opening a device can be an action in itself.
    struct stat found {};
    if (mode != Mode::Create &&
        ::fstatat(at.dir, at.name.c_str(), &found, AT_SYMLINK_NOFOLLOW) == 0 &&
        !S_ISREG(found.st_mode)) {
      refused_ = true;
      return refuse(err, not_plain(name, found), S_ISLNK(found.st_mode) ? ELOOP : EINVAL);
    }
    if (mode == Mode::Create) {
      if (::unlinkat(at.dir, at.name.c_str(), 0) != 0 && errno != ENOENT) {
        // Whatever is in the way is not the program's to write through.
        const int why = errno;
        struct stat st {};
        refused_ = true;
        if (::fstatat(at.dir, at.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISDIR(st.st_mode)) {
          return refuse(err, name + " is a folder, not a plain file", EISDIR);
        }
        return refuse(
            err, name + " is in the way and cannot be removed (" + std::strerror(why) + ")", why);
      }
    }
    const int flags = base | open_flags(mode, true);
    // Owner-only: a new file holds users' passwords in the clear, and
    // takes the permissions of the file it replaces only when it is ready
    // to replace it.
    *fd = ::openat(at.dir, at.name.c_str(), flags, 0600);
    if (*fd < 0 && mode == Mode::Append && errno == ENOENT) {
      *fd = ::openat(at.dir, at.name.c_str(), flags | O_CREAT | O_EXCL, 0600);
      created_ = *fd >= 0;
    }
    if (*fd >= 0) return true;
    // Made by someone else between the two steps: look again.
    if (errno == EEXIST) continue;
    if (errno == ELOOP) {
      refused_ = true;
      return refuse(err, name + LINK_REFUSAL, ELOOP);
    }
    return fail(err, "cannot open", name, errno);
  }
  return fail(err, "cannot create", name, EEXIST);
}

bool File::open(const std::string& path, Mode mode, std::string* err) {
  close();
  refused_ = false;
  created_ = false;
  if (injected(Op::Open)) return fault(err, Op::Open, path);
  int fd = -1;
  if (is_plain_name(path)) {
    if (!open_in_folder(path, mode, &fd, err)) return false;
  } else {
    fd = ::open(path.c_str(), O_CLOEXEC | O_NONBLOCK | open_flags(mode, false), 0600);
    if (fd < 0) return fail(err, "cannot open", path, errno);
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    int why = errno;
    ::close(fd);
    return fail(err, "cannot open", path, why);
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    refused_ = true;
    return refuse(err, not_plain(path, st), S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
  }
  // Writing through one name of a file with several would change what the
  // other names stand for, somewhere the programs cannot see.
  if ((mode == Mode::ReadWrite || mode == Mode::Append) && st.st_nlink > 1) {
    ::close(fd);
    refused_ = true;
    return refuse(err, hard_link_refusal(path), EMLINK);
  }
  // Blocking again from here on; O_APPEND is the one status flag to keep.
  ::fcntl(fd, F_SETFL, mode == Mode::Append ? O_APPEND : 0);
  fd_ = fd;
  path_ = path;
  appending_ = mode == Mode::Append;
  end_known_ = mode == Mode::Create;
  end_ = 0;
  return true;
}

bool File::status(Status* out, std::string* err) const {
  struct stat st {};
  if (::fstat(fd_, &st) != 0) return fail(err, "cannot look at", path_, errno);
  *out = status_from(st);
  return true;
}

bool File::read_at(std::uint64_t offset, void* buf, std::size_t len, std::size_t* got,
                   std::string* err) {
  *got = 0;
  if (injected(Op::Read)) return fault(err, Op::Read, path_);
  auto* p = static_cast<unsigned char*>(buf);
  while (*got < len) {
    ssize_t n = ::pread(fd_, p + *got, len - *got, static_cast<off_t>(offset + *got));
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(err, "cannot read", path_, errno);
    }
    if (n == 0) break;
    *got += static_cast<std::size_t>(n);
  }
  return true;
}

bool File::write_all(std::uint64_t offset, bool at_end, const void* buf, std::size_t len,
                     std::string* err) {
  if (injected(Op::Write)) return fault(err, Op::Write, path_);
  count_write(len);
  auto* p = static_cast<const unsigned char*>(buf);
  std::size_t done = 0;
  while (done < len) {
    ssize_t n = at_end ? ::write(fd_, p + done, len - done)
                       : ::pwrite(fd_, p + done, len - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // Part of the buffer may be on the file: its end is no longer known.
      end_known_ = false;
      return fail(err, "cannot write", path_, n < 0 ? errno : ENOSPC);
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

bool File::find_end(std::string* err) {
  struct stat st;
  if (::fstat(fd_, &st) != 0) return fail(err, "cannot get the size of", path_, errno);
  end_ = static_cast<std::uint64_t>(st.st_size);
  end_known_ = true;
  return true;
}

void File::note_written(std::uint64_t offset, std::size_t len) {
  if (end_known_) end_ = std::max(end_, offset + len);
}

bool File::write_at(std::uint64_t offset, const void* buf, std::size_t len, std::string* err) {
  if (!write_all(offset, false, buf, len, err)) return false;
  note_written(offset, len);
  return true;
}

bool File::append(const void* buf, std::size_t len, std::string* err) {
  if (appending_) return write_all(0, true, buf, len, err);
  if (!end_known_ && !find_end(err)) return false;
  return write_at(end_, buf, len, err);
}

bool File::append_pieces(const Piece* pieces, std::size_t count, std::string* err) {
  if (injected(Op::Write)) return fault(err, Op::Write, path_);
  if (!appending_ && !end_known_ && !find_end(err)) return false;
  std::vector<iovec> rest(count);
  std::size_t total = 0;
  for (std::size_t k = 0; k < count; ++k) {
    count_write(pieces[k].length);
    rest[k] = {const_cast<void*>(pieces[k].data), pieces[k].length};
    total += pieces[k].length;
  }
  const std::uint64_t start = end_;
  iovec* next = rest.data();
  std::size_t left = count, done = 0;
  while (done < total) {
    ssize_t n = appending_
                    ? ::writev(fd_, next, static_cast<int>(std::min<std::size_t>(left, IOV_MAX)))
                    : ::pwritev(fd_, next, static_cast<int>(std::min<std::size_t>(left, IOV_MAX)),
                                static_cast<off_t>(start + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      end_known_ = false;
      return fail(err, "cannot write", path_, n < 0 ? errno : ENOSPC);
    }
    done += static_cast<std::size_t>(n);
    // A short write: step past what went, and on from inside the piece
    // where it stopped.
    for (auto went = static_cast<std::size_t>(n); went > 0;) {
      std::size_t here = std::min(went, next->iov_len);
      next->iov_base = static_cast<char*>(next->iov_base) + here;
      next->iov_len -= here;
      went -= here;
      if (next->iov_len == 0) {
        ++next;
        --left;
      }
    }
  }
  if (!appending_) note_written(start, total);
  return true;
}

bool File::size(std::uint64_t* out, std::string* err) {
  if (injected(Op::Size)) return fault(err, Op::Size, path_);
  struct stat st;
  if (::fstat(fd_, &st) != 0) return fail(err, "cannot get the size of", path_, errno);
  *out = static_cast<std::uint64_t>(st.st_size);
  return true;
}

bool File::sync(std::string* err) {
  if (injected(Op::Sync)) return fault(err, Op::Sync, path_);
  if (::fsync(fd_) != 0) return fail(err, "cannot sync", path_, errno);
  return true;
}

void File::start_writeback(std::uint64_t offset, std::uint64_t length) {
  if (fd_ >= 0) {
    ::sync_file_range(fd_, static_cast<off_t>(offset), static_cast<off_t>(length),
                      SYNC_FILE_RANGE_WRITE);
  }
}

bool File::truncate(std::uint64_t length, std::string* err) {
  if (injected(Op::Truncate)) return fault(err, Op::Truncate, path_);
  if (::ftruncate(fd_, static_cast<off_t>(length)) != 0) {
    end_known_ = false;
    return fail(err, "cannot truncate", path_, errno);
  }
  end_ = length;
  end_known_ = true;
  return true;
}

void File::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

bool file_size(const std::string& path, std::uint64_t* out, std::string* err) {
  if (injected(Op::Size)) return fault(err, Op::Size, path);
  const Place at = place_of(path);
  struct stat st;
  if (::fstatat(at.dir, at.name.c_str(), &st, at.in_folder ? AT_SYMLINK_NOFOLLOW : 0) != 0)
    return fail(err, "cannot get the size of", path, errno);
  if (!S_ISREG(st.st_mode)) return refuse(err, not_plain(path, st), EINVAL);
  *out = static_cast<std::uint64_t>(st.st_size);
  return true;
}

bool file_exists(const std::string& path) {
  const Place at = place_of(path);
  struct stat st;
  return ::fstatat(at.dir, at.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

bool remove_file(const std::string& path, std::string* err, bool* missing) {
  if (missing) *missing = false;
  if (injected(Op::Delete)) return fault(err, Op::Delete, path);
  const Place at = place_of(path);
  if (::unlinkat(at.dir, at.name.c_str(), 0) != 0) {
    if (missing && errno == ENOENT) *missing = true;
    return fail(err, "cannot delete", path, errno);
  }
  return true;
}

bool rename_noreplace(const std::string& from, const std::string& to, std::string* err) {
  if (injected(Op::Rename)) return fault(err, Op::Rename, from);
  if (!is_plain_name(from) || !is_plain_name(to)) {
    return refuse(err, "cannot rename " + from + " to " + to + ": not files of the BBS folder",
                  EINVAL);
  }
  const std::string source = disk_name(from), target = disk_name(to);
  long rc = ::syscall(SYS_renameat2, folder_fd, source.c_str(), folder_fd, target.c_str(),
                      RENAME_NOREPLACE);
  if (rc == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return fail(err, "cannot rename", from, errno);
  // File systems without RENAME_NOREPLACE: a hard link fails when the target
  // exists, which gives the same never-replace guarantee.
  if (::linkat(folder_fd, source.c_str(), folder_fd, target.c_str(), 0) != 0)
    return fail(err, "cannot rename", from, errno);
  if (::unlinkat(folder_fd, source.c_str(), 0) != 0) {
    int saved = errno;
    ::unlinkat(folder_fd, target.c_str(), 0);
    return fail(err, "cannot rename", from, saved);
  }
  return true;
}

bool sync_directory(const std::string& dir, std::string* err) {
  if (injected(Op::Sync)) return fault(err, Op::Sync, dir);
  const bool folder = dir == "." && folder_fd >= 0;
  int fd = folder ? folder_fd : ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return fail(err, "cannot open", dir, errno);
  int rc = ::fsync(fd);
  int saved = errno;
  if (!folder) ::close(fd);
  if (rc != 0) return fail(err, "cannot sync", dir, saved);
  return true;
}

bool list_directory(const std::string& dir, std::vector<std::string>* names, std::string* err) {
  if (injected(Op::List)) return fault(err, Op::List, dir);
  DIR* d = nullptr;
  if (dir == "." && folder_fd >= 0) {
    // A descriptor of its own: closedir closes it, and the listing starts
    // at the beginning whatever an earlier one read.
    int fd = ::openat(folder_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) d = ::fdopendir(fd);
    if (fd >= 0 && !d) ::close(fd);
  } else {
    d = ::opendir(dir.c_str());
  }
  if (!d) return fail(err, "cannot read the directory", dir, errno);
  names->clear();
  while (dirent* e = ::readdir(d)) {
    std::string name = e->d_name;
    if (name != "." && name != "..") names->push_back(name);
  }
  ::closedir(d);
  return true;
}

MappedFile::~MappedFile() { unmap(); }

bool MappedFile::map(const File& file, std::uint64_t length, std::string* err) {
  unmap();
  if (injected(Op::Read)) return fault(err, Op::Read, file.path_);
  if (length == 0) return true;
  if (length != static_cast<std::size_t>(length)) return fail(err, "cannot map", file.path_, EFBIG);
  void* at = ::mmap(nullptr, static_cast<std::size_t>(length), PROT_READ, MAP_PRIVATE, file.fd_, 0);
  if (at == MAP_FAILED) return fail(err, "cannot read", file.path_, errno);
  data_ = static_cast<unsigned char*>(at);
  size_ = static_cast<std::size_t>(length);
  return true;
}

void MappedFile::advise(Access access) {
  if (!data_) return;
  ::madvise(data_, size_, MADV_SEQUENTIAL);
  if (access == Access::Once) ::madvise(data_, size_, MADV_WILLNEED);
}

void MappedFile::populate(std::size_t offset, std::size_t length) const {
  if (!data_ || offset >= size_) return;
  length = std::min(length, size_ - offset);
  // The mapping starts on a page; the advice must too.
  static const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  const std::size_t from = offset / page * page;
  void* const start = data_ + from;
  const std::size_t bytes = offset + length - from;
#ifdef MADV_POPULATE_READ
  if (::madvise(start, bytes, MADV_POPULATE_READ) == 0) return;
#endif
  // Older kernels refuse it; the pages are then read ahead, and mapped as
  // they are read.
  ::madvise(start, bytes, MADV_WILLNEED);
}

void MappedFile::unmap() {
  if (data_) ::munmap(data_, size_);
  data_ = nullptr;
  size_ = 0;
}

}  // namespace file_io
