// SPDX-License-Identifier: MIT
#include "common/board_watch.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "common/fault_hooks.h"
#include "common/file_io.h"
#include "common/text.h"

namespace {

std::string command_name(long pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  std::getline(in, name);
  // Another account chose this name: it reaches the operator's terminal.
  return ascii_safe(name);
}

// A small /proc file whole; empty when it cannot be read.
std::string read_small_file(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return "";
  std::string text;
  char buffer[4096];
  for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0 && text.size() < (1u << 20);) {
    text.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return text;
}

// The value of "name:\t..." in the text of an fdinfo file.
std::string_view field_of(std::string_view text, std::string_view name) {
  for (std::size_t at = 0; at < text.size();) {
    std::size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(at, end - at);
    if (line.size() > name.size() && line.substr(0, name.size()) == name &&
        line[name.size()] == ':') {
      line.remove_prefix(name.size() + 1);
      while (!line.empty() && (line.front() == '\t' || line.front() == ' ')) line.remove_prefix(1);
      return line;
    }
    at = end + 1;
  }
  return {};
}

bool lock_on(const LockLine& lock, const struct stat& st) {
  return lock.inode == st.st_ino && lock.major == major(st.st_dev) &&
         lock.minor == minor(st.st_dev);
}

// What /proc shows of one descriptor of another process on the file.
struct OpenDescriptor {
  long pid = 0;
  bool own = false;  // this process's: the run's own business
  bool for_writing = false;
  bool locked = false;  // a lock held through this open file
};

OpenDescriptor describe(long pid, const std::string& fdinfo) {
  OpenDescriptor d;
  d.pid = pid;
  const std::string text = read_small_file(fdinfo);
  const std::string_view flags = field_of(text, "flags");
  unsigned long value = 0;
  std::from_chars(flags.data(), flags.data() + flags.size(), value, 8);
  const unsigned long access = value & O_ACCMODE;
  d.for_writing = access == O_WRONLY || access == O_RDWR;
  for (std::size_t at = text.find("lock:"); at != std::string::npos;
       at = text.find("lock:", at + 1)) {
    std::size_t end = text.find('\n', at);
    if (parse_lock_line(
            std::string_view(text).substr(at + 5, end == std::string::npos ? end : end - at - 5))) {
      d.locked = true;
    }
  }
  return d;
}

// Every descriptor of every process that /proc lets this one see, this one
// included, that stands for the file st describes: the magic links of
// /proc/PID/fd are followed to the open file itself, whatever name it has
// now.
std::vector<OpenDescriptor> descriptors_on(const struct stat& st) {
  std::vector<OpenDescriptor> found;
  DIR* proc = ::opendir("/proc");
  if (!proc) return found;
  const long self = ::getpid();
  while (const dirent* p = ::readdir(proc)) {
    if (!all_digits(p->d_name)) continue;
    const long pid = std::atol(p->d_name);
    const std::string base = std::string("/proc/") + p->d_name;
    DIR* fds = ::opendir((base + "/fd").c_str());
    if (!fds) continue;  // another account's process, or gone
    while (const dirent* f = ::readdir(fds)) {
      if (!all_digits(f->d_name)) continue;
      // Relative to the open folder: no walk from /proc down for each one.
      struct stat target {};
      if (::fstatat(::dirfd(fds), f->d_name, &target, 0) != 0) continue;
      if (target.st_ino != st.st_ino || target.st_dev != st.st_dev) continue;
      found.push_back(describe(pid, base + "/fdinfo/" + f->d_name));
      found.back().own = pid == self;
    }
    ::closedir(fds);
  }
  ::closedir(proc);
  return found;
}

struct LockSeen {
  bool locked = false;
  long pid = 0;  // 0: not known
};

void note_lock(LockSeen* seen, long pid) {
  seen->locked = true;
  if (seen->pid <= 0 && pid > 0) seen->pid = pid;
}

// Any POSIX or OFD lock on any part of the file.  F_OFD_GETLK, through fd,
// asks the kernel itself about a write lock over the whole file, which
// every such lock of any account conflicts with, and names the owner of a
// POSIX lock.  Only where the file could not be opened for the question is
// /proc/locks read instead: reading it stalls every lock on the machine
// for a moment, tens of milliseconds on a busy one.
LockSeen locks_on(int fd, const struct stat& st) {
  LockSeen seen;
  const long self = ::getpid();
  if (fd >= 0) {
    struct flock question {};
    question.l_type = F_WRLCK;
    question.l_whence = SEEK_SET;
    if (::fcntl(fd, F_OFD_GETLK, &question) == 0) {
      if (question.l_type != F_UNLCK && question.l_pid != self) note_lock(&seen, question.l_pid);
      return seen;
    }
  }
  std::istringstream lines(read_small_file("/proc/locks"));
  for (std::string line; std::getline(lines, line);) {
    const std::optional<LockLine> lock = parse_lock_line(line);
    if (lock && lock_on(*lock, st) && lock->pid != self) note_lock(&seen, lock->pid);
  }
  return seen;
}

// File systems whose leases answer for every process that has the file
// open: local ones.  A network file system may refuse a lease for want of
// a delegation from its server, with nobody writing at all.
bool leases_count_every_writer(int fd) {
  struct statfs fs {};
  if (::fstatfs(fd, &fs) != 0) return false;
  switch (static_cast<unsigned long>(fs.f_type)) {
    case 0xEF53:      // ext2, ext3, ext4
    case 0x58465342:  // xfs
    case 0x9123683E:  // btrfs
    case 0x01021994:  // tmpfs
    case 0xF2F52010:  // f2fs
    case 0x2FC12FC1:  // zfs
      return true;
    default:
      return false;
  }
}

// Whether any process at all, of any account, has the file open for
// writing, as the kernel counts its writers: it grants a read lease only
// while there is none, and on a local file system refuses it with EAGAIN
// while there is one.  Unknown when the lease says nothing (another
// account owns the file, the file system keeps no leases or answers for
// its server).  The kernel's answer spares the walk through every
// process's descriptors in the common case of a board that is down, and
// tells of a writer that walk cannot see.
enum class Writers { None, Some, Unknown };

Writers writers_of(int fd) {
  // A writer that opens the file in the moment the lease is held breaks it
  // with SIGIO, whose default would end the program: the signal is held
  // back and, if it came, taken away again.
  sigset_t lease_signal, before, pending;
  sigemptyset(&lease_signal);
  sigaddset(&lease_signal, SIGIO);
  ::sigprocmask(SIG_BLOCK, &lease_signal, &before);
  sigpending(&pending);
  const bool already_pending = sigismember(&pending, SIGIO) == 1;
  Writers writers = Writers::Unknown;
  if (::fcntl(fd, F_SETLEASE, F_RDLCK) == 0) {
    ::fcntl(fd, F_SETLEASE, F_UNLCK);
    writers = Writers::None;
  } else if (errno == EAGAIN && leases_count_every_writer(fd)) {
    writers = Writers::Some;
  }
  const timespec now{};
  if (!already_pending) {
    while (::sigtimedwait(&lease_signal, nullptr, &now) == SIGIO) {
    }
  }
  ::sigprocmask(SIG_SETMASK, &before, nullptr);
  return writers;
}

std::optional<FileHolder> holder_of_file(const std::string& name) {
  struct stat st {};
  const int folder = file_io::folder_descriptor();
  const std::string on_disk = file_io::disk_name(name);
  if (::fstatat(folder, on_disk.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode))
    return std::nullopt;
  // Opened for the questions only.  (Closing a descriptor drops the POSIX
  // locks this process holds on the file; the suite holds none there.)
  int fd =
      ::openat(folder, on_disk.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  struct stat opened {};
  if (fd >= 0 &&
      (::fstat(fd, &opened) != 0 || opened.st_ino != st.st_ino || opened.st_dev != st.st_dev)) {
    ::close(fd);  // the name moved on meanwhile: not the file looked at
    fd = -1;
  }
  const Writers writers = fd >= 0 ? writers_of(fd) : Writers::Unknown;
  LockSeen lock = locks_on(fd, st);
  if (fd >= 0) ::close(fd);
  if (writers == Writers::None && !lock.locked) return std::nullopt;

  const std::vector<OpenDescriptor> open = descriptors_on(st);
  bool own_writer = false;
  for (const OpenDescriptor& d : open) {
    if (d.for_writing && !d.own)
      return FileHolder{name, HoldKind::OpenForWriting, d.pid, command_name(d.pid)};
    own_writer = own_writer || (d.for_writing && d.own);
  }
  // The kernel counts a writer that /proc does not show this run (another
  // account's): it is there all the same, unless the writer counted may be
  // this process itself.
  if (writers == Writers::Some && !own_writer)
    return FileHolder{name, HoldKind::OpenForWriting, 0, ""};
  if (!lock.locked) return std::nullopt;
  // An OFD lock shows no owner; the descriptor it was taken through does.
  if (lock.pid <= 0) {
    for (const OpenDescriptor& d : open) {
      if (d.locked && !d.own) lock.pid = d.pid;
    }
  }
  return FileHolder{name, HoldKind::Locked, lock.pid, lock.pid > 0 ? command_name(lock.pid) : ""};
}

std::string seconds_text(long seconds) {
  return std::to_string(seconds) + (seconds == 1 ? " second" : " seconds");
}

class SystemBoardWorld : public BoardWorld {
 public:
  std::optional<FileHolder> holder_of(const std::vector<std::string>& files) override {
    return find_holder(files);
  }
  double seconds_now() override {
    timespec t{};
    ::clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
  }
  void sleep_for(double seconds) override {
    timespec t{};
    t.tv_sec = static_cast<time_t>(seconds);
    t.tv_nsec = static_cast<long>((seconds - std::floor(seconds)) * 1e9);
    while (::nanosleep(&t, &t) != 0) {
    }
  }
};

}  // namespace

FileState state_of_descriptor(int fd) {
  FileState state;
  file_io::status_of_descriptor(fd, &state);
  return state;
}

FileState state_of_file(const std::string& name) {
  FileState state;
  std::string ignored;
  if (!file_io::status_of(name, &state, &ignored)) state = FileState{};
  return state;
}

std::optional<FileHolder> find_holder(const std::string& name) { return holder_of_file(name); }

std::optional<FileHolder> find_holder(const std::vector<std::string>& names) {
  for (const std::string& name : names) {
    if (std::optional<FileHolder> holder = holder_of_file(name)) return holder;
  }
  return std::nullopt;
}

std::string holder_text(const FileHolder& holder) {
  if (holder.kind == HoldKind::OpenForWriting) {
    if (holder.pid <= 0) return holder.file + " is open for writing in another process";
    std::string text = holder.file + " is open for writing in process " +
                       std::to_string(holder.pid);
    if (!holder.program.empty()) text += " (" + holder.program + ")";
    return text;
  }
  std::string text = holder.file + " has a record lock held by another program";
  if (holder.pid > 0) text += " (process " + std::to_string(holder.pid) + ")";
  return text;
}

std::string refusal_text(const FileHolder& holder) {
  return holder_text(holder) + "; run again when the board is down.\n";
}

std::string editor_warning(const FileHolder& holder) {
  return holder_text(holder) + "; a caller's logoff may overwrite edits of that caller's record.\n";
}

std::string changed_text(const std::string& name) {
  return name +
         " was changed by another program during the rewrite; run again when the board is down.\n";
}

RewriteWatch watch_rewrite(const std::string& rewritten, int read_fd,
                           std::vector<std::string> held) {
  return RewriteWatch{rewritten, state_of_descriptor(read_fd), std::move(held)};
}

RewriteWatch watch_rewrite(const std::string& rewritten, std::vector<std::string> held) {
  return RewriteWatch{rewritten, state_of_file(rewritten), std::move(held)};
}

std::string swap_refusal(const RewriteWatch& watch) {
  file_io::pause_at("before-swap");
  if (const std::optional<FileHolder> holder = find_holder(watch.held))
    return refusal_text(*holder);
  if (!file_io::same_state(state_of_file(watch.rewritten), watch.read))
    return changed_text(watch.rewritten);
  return "";
}

std::optional<long> wait_seconds_of(std::string_view value, std::string* problem) {
  problem->clear();
  if (value.empty()) return std::nullopt;
  long seconds = 0;
  const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), seconds);
  // Up to ten years; beyond that a value is a slip of the keyboard.
  if (error != std::errc() || end != value.data() + value.size() || !all_digits(value) ||
      seconds > 10L * 366 * 86400) {
    *problem = "USERBBS_WAIT=" + ascii_safe(value) + " is not a number of seconds; not waiting.\n";
    return std::nullopt;
  }
  return seconds;
}

BoardWatch watch_for_board(std::vector<std::string> files) {
  BoardWatch board;
  board.files = std::move(files);
  if (const char* value = std::getenv("USERBBS_WAIT"))
    board.wait_seconds = wait_seconds_of(value, &board.wait_problem);
  return board;
}

BoardWorld& system_board_world() {
  static SystemBoardWorld world;
  return world;
}

GuardStatus take_lock_beside_board(const BoardWatch& board, std::ostream& out,
                                   const std::function<GuardStatus(std::ostream&)>& take_once,
                                   const std::function<void()>& release, BoardWorld& world) {
  const double start = world.seconds_now();
  std::string said;  // the waiting line last printed
  for (;;) {
    std::ostringstream attempt;
    const GuardStatus got = take_once(attempt);
    if (got == GuardStatus::Failed) {
      out << attempt.str();
      return got;
    }
    std::string refusal, waiting;
    const std::string up_to = board.wait_seconds ? seconds_text(*board.wait_seconds) : "";
    if (got == GuardStatus::Ready) {
      const std::optional<FileHolder> holder = world.holder_of(board.files);
      if (!holder) {
        out << attempt.str();
        return GuardStatus::Ready;
      }
      release();
      refusal = refusal_text(*holder);
      waiting = holder_text(*holder) + "; waiting up to " + up_to +
                " for the board to let go of it.\n";
    } else {
      refusal = attempt.str();
      waiting = "USER.BBS is in use by another program; waiting up to " + up_to +
                " for it to finish.\n";
    }
    const double waited = world.seconds_now() - start;
    if (!board.wait_seconds || waited >= static_cast<double>(*board.wait_seconds)) {
      out << board.wait_problem << refusal;
      return GuardStatus::InUse;
    }
    if (waiting != said) {
      out << waiting << std::flush;
      said = waiting;
    }
    world.sleep_for(std::min(1.0, static_cast<double>(*board.wait_seconds) - waited));
  }
}

std::optional<LockLine> parse_lock_line(std::string_view line) {
  std::istringstream fields{std::string(line)};
  std::string number, kind, mode, access, place;
  if (!(fields >> number >> kind)) return std::nullopt;
  if (kind == "->") return std::nullopt;  // waits for a lock, holds none
  // Record locks only, as DOS programs take them through an emulator.  A
  // whole-file flock is no DOS lock (the suite's own lock is one, on a file
  // other than USER.BBS); leases and delegations are promises the kernel breaks
  // when another opens the file, and keep no record from being written.
  if (kind != "POSIX" && kind != "OFDLCK") return std::nullopt;
  LockLine lock;
  if (!(fields >> mode >> access >> lock.pid >> place)) return std::nullopt;
  // MAJOR:MINOR:INODE, the device numbers in hexadecimal.
  const std::size_t first = place.find(':'), second = place.find(':', first + 1);
  if (first == std::string::npos || second == std::string::npos) return std::nullopt;
  const char* p = place.data();
  const auto a = std::from_chars(p, p + first, lock.major, 16);
  const auto b = std::from_chars(p + first + 1, p + second, lock.minor, 16);
  const auto c = std::from_chars(p + second + 1, p + place.size(), lock.inode, 10);
  if (a.ptr != p + first || b.ptr != p + second || c.ptr != p + place.size()) return std::nullopt;
  return lock;
}
