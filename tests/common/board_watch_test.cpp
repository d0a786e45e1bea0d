// SPDX-License-Identifier: MIT
// The board beside the suite: who holds USER.BBS for writing or locked, what
// a change of the file looks like, and the wait for the lock and the board.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <deque>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "common/board_watch.h"
#include "common/file_set.h"
#include "tests/support/scratch_dir.h"

namespace {

// A child process that opens a file and holds it (and a lock on it) until
// it is let go, as a board keeps USER.BBS.
class Holder {
 public:
  // The child opens the file and runs take itself, since a POSIX lock belongs to the process that
  // sets it and is not inherited across fork. Two pipes keep the sides in step: ready carries one
  // byte to the parent once the hold is in place, and release carries no data, just the end of
  // file that tells the child to leave.
  Holder(const std::string& path, int open_flags, const std::function<void(int fd)>& take) {
    int ready[2], release[2];
    if (::pipe(ready) != 0 || ::pipe(release) != 0) std::abort();
    pid_ = ::fork();
    // In the child, its copy of release's write end has to be closed: while that stayed open, the
    // read below would not see end of file when the parent lets go, and the destructor would wait
    // forever.
    if (pid_ == 0) {
      ::close(ready[0]);
      ::close(release[1]);
      // The descriptor is not closed explicitly; the exit of the child closes it and drops the
      // lock with it.
      const int fd = ::open(path.c_str(), open_flags);
      if (fd < 0) ::_exit(1);
      if (take) take(fd);
      char byte = 'h';
      // Sent after take has returned, so a lock is already set when the parent goes on. A failed
      // open or a failed take exits before this point and sends nothing.
      if (::write(ready[1], &byte, 1) != 1) ::_exit(1);
      // Blocks until the parent closes its end; nothing is written to this pipe, so the read then
      // returns 0.
      while (::read(release[0], &byte, 1) > 0) {
      }
      ::_exit(0);
    }
    ::close(ready[1]);
    ::close(release[0]);
    // The parent's write end of release is the leash: the child holds the file as long as it stays
    // open.
    release_ = release[1];
    char byte = 0;
    // Waits for the child's byte. If the child exited early, the read returns 0 because the parent
    // has closed its own copy of the write end above, and holding_ becomes false instead of the
    // test hanging.
    holding_ = ::read(ready[0], &byte, 1) == 1;
    ::close(ready[0]);
  }
  // Closing the pipe ends the child, and waitpid returns once it is gone, so the next case of a
  // loop starts with the file let go.
  ~Holder() {
    ::close(release_);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
  // A copy would close the same descriptor and wait for the same child a second time.
  Holder(const Holder&) = delete;
  Holder& operator=(const Holder&) = delete;
  // False when the open or the lock failed. Tests assert it before they look for a holder, so that
  // a failed setup is not taken for a file nobody holds.
  bool holding() const { return holding_; }
  long pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  int release_ = -1;
  bool holding_ = false;
};

// Runs in the child of a Holder. The range is bytes 180 to 359, the second 180-byte record, so a
// search that looked just at the start of the file would miss it. On failure the child exits
// before its ready byte, and holding() is false.
void lock_record_one(int fd, int command, short type) {
  // Zeroed as a whole because the OFD commands demand l_pid to be 0 and fail otherwise.
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = 180;
  lock.l_len = 180;
  if (::fcntl(fd, command, &lock) != 0) ::_exit(2);
}

// The child of a Holder is forked without an exec and so keeps the command name of the test
// process; that makes this the name to expect for the holder too.
std::string own_command_name() {
  std::ifstream in("/proc/self/comm");
  std::string name;
  std::getline(in, name);
  return name;
}

class BoardWatchTest : public testing::Test {
 protected:
  // Puts the file names back to their defaults in case an earlier test settled on others and
  // stopped before restoring them, then writes three records of 180 bytes.
  void SetUp() override {
    use_file_names(FileSetNames{});
    write_file_bytes("USER.BBS", std::string(540, 'u'));
  }
  ScratchDir dir;
};

struct HoldCase {
  const char* label;
  int open_flags;
  // Called in the child with the open descriptor; null when opening the file is all the case
  // needs.
  std::function<void(int)> take;
  std::optional<HoldKind> found;  // none: nobody holds it
};

// A reader is no reason to refuse; a writer is, and so is a lock of any
// kind through any descriptor, each named with its process.
TEST_F(BoardWatchTest, FindsWhoHoldsTheFileForWritingOrLocked) {
  // clang-format off
  const HoldCase cases[] = {
      {"open read-write", O_RDWR, nullptr, HoldKind::OpenForWriting},
      {"open write-only", O_WRONLY, nullptr, HoldKind::OpenForWriting},
      {"open for appending", O_WRONLY | O_APPEND, nullptr, HoldKind::OpenForWriting},
      {"open read-only", O_RDONLY, nullptr, std::nullopt},
      {"an OFD lock on one record, read-only",
       O_RDONLY, [](int fd) { lock_record_one(fd, F_OFD_SETLK, F_RDLCK); }, HoldKind::Locked},
      {"a POSIX lock on one record, read-only",
       O_RDONLY, [](int fd) { lock_record_one(fd, F_SETLK, F_RDLCK); }, HoldKind::Locked},
      {"a whole-file flock, read-only, no DOS lock",
       O_RDONLY, [](int fd) { if (::flock(fd, LOCK_SH) != 0) ::_exit(2); }, std::nullopt},
      {"an OFD write lock, read-write",
       O_RDWR, [](int fd) { lock_record_one(fd, F_OFD_SETLK, F_WRLCK); }, HoldKind::OpenForWriting},
  };
  // clang-format on
  for (const HoldCase& c : cases) {
    SCOPED_TRACE(c.label);
    // Lives for one pass of the loop, also when the pass ends in continue, so the cases do not see
    // one another's holders.
    Holder holder("USER.BBS", c.open_flags, c.take);
    ASSERT_TRUE(holder.holding());
    const std::optional<FileHolder> found = find_holder(USER_BBS);
    // An assertion rather than an expectation: past it and the continue, both optionals hold a
    // value and may be dereferenced.
    ASSERT_EQ(found.has_value(), c.found.has_value());
    if (!found) continue;
    // A process that both writes and locks, as in the last case, is reported as OpenForWriting,
    // not Locked.
    EXPECT_EQ(found->kind, *c.found);
    EXPECT_EQ(found->file, USER_BBS);
    EXPECT_EQ(found->pid, holder.pid());
    EXPECT_EQ(found->program, own_command_name());
  }
}

TEST_F(BoardWatchTest, LooksOnlyAtTheNamedFileAndNotAtItself) {
  write_file_bytes("USER.OLD", std::string(180, 'o'));
  Holder other("USER.OLD", O_RDWR, nullptr);
  ASSERT_TRUE(other.holding());
  // This process's own descriptors are the run's own.
  const int own = ::open("USER.BBS", O_RDWR);
  ASSERT_GE(own, 0);
  // This process has USER.BBS open read-write, which would count as a holder in any other process.
  // A name with no file behind it has no holder either.
  EXPECT_FALSE(find_holder(USER_BBS));
  EXPECT_FALSE(find_holder("MISSING.BBS"));
  // The first name is open just here and the second in the child, so the search has to go past the
  // first and say which of the names it found.
  const std::optional<FileHolder> either =
      find_holder(std::vector<std::string>{USER_BBS, USER_OLD});
  ASSERT_TRUE(either);
  EXPECT_EQ(either->file, USER_OLD);
  ::close(own);
}

TEST_F(BoardWatchTest, FindsTheHolderUnderTheBoardsSpelling) {
  // The file on disk is now in lower case, while the lookup below still asks for USER_BBS;
  // settle_file_names has to link the two before find_holder can see the holder.
  std::filesystem::rename("USER.BBS", "user.bbs");
  std::string said;
  ASSERT_EQ(settle_file_names(&said), NamesStatus::Ready) << said;
  Holder holder("user.bbs", O_RDWR, nullptr);
  ASSERT_TRUE(holder.holding());
  const std::optional<FileHolder> found = find_holder(USER_BBS);
  ASSERT_TRUE(found);
  // The answer carries the name that was asked for, not the spelling on disk.
  EXPECT_EQ(found->file, USER_BBS);
  use_file_names(FileSetNames{});
}

TEST(BoardWatchTexts, SayWhoHoldsTheFileInOneLine) {
  const FileHolder writer{USER_BBS, HoldKind::OpenForWriting, 4711, "dosemu2.bin"};
  const FileHolder locker{USER_BBS, HoldKind::Locked, 4711, "dosemu2.bin"};
  // Process 0 with no program name stands for a holder that could not be identified; the texts
  // then leave out the number and the brackets.
  const FileHolder unseen{USER_OLD, HoldKind::Locked, 0, ""};
  const FileHolder unseen_writer{USER_BBS, HoldKind::OpenForWriting, 0, ""};
  EXPECT_EQ(
      refusal_text(writer),
      "USER.BBS is open for writing in process 4711 (dosemu2.bin); run again when the board is down.\n");
  // For a lock, the text gives the process number but not the program, although the holder has one
  // here.
  EXPECT_EQ(
      refusal_text(locker),
      "USER.BBS has a record lock held by another program (process 4711); run again when the board is down.\n");
  EXPECT_EQ(
      refusal_text(unseen),
      "USER.OLD has a record lock held by another program; run again when the board is down.\n");
  EXPECT_EQ(refusal_text(unseen_writer),
            "USER.BBS is open for writing in another process; run again when the board is down.\n");
  EXPECT_EQ(
      editor_warning(writer),
      "USER.BBS is open for writing in process 4711 (dosemu2.bin); a caller's logoff may overwrite edits "
      "of that caller's record.\n");
  EXPECT_EQ(
      changed_text(USER_BBS),
      "USER.BBS was changed by another program during the rewrite; run again when the board is down.\n");
}

struct ChangeCase {
  const char* label;
  std::function<void()> change;
  // Whether the state must compare as different and the swap be refused.
  bool differs;
};

// A state taken through the descriptor the rewrite read from, checked by
// name right before the swap.
TEST_F(BoardWatchTest, TellsAChangedFileFromAnUntouchedOne) {
  // clang-format off
  const ChangeCase cases[] = {
      {"untouched", [] {}, false},
      {"only read", [] { (void)read_file_bytes("USER.BBS"); }, false},
      {"a record written back in place",
       [] {
         // Opening for both reading and writing keeps the contents, so six bytes of the second
         // record change while the size stays 540: size alone would not reveal this case.
         std::fstream f("USER.BBS", std::ios::in | std::ios::out | std::ios::binary);
         f.seekp(180);
         f.write("caller", 6);
       },
       true},
      {"a user appended",
       [] { std::ofstream("USER.BBS", std::ios::app | std::ios::binary) << std::string(180, 'n'); }, true},
      {"written, its time then set back",
       [] {
         struct stat before {};
         ::stat("USER.BBS", &before);
         std::fstream f("USER.BBS", std::ios::in | std::ios::out | std::ios::binary);
         f.write("x", 1);
         // The bytes must reach the file before the times are put back; flushed later by the
         // destructor, they would set a new modification time again.
         f.close();
         // Setting the times restores the modification time but itself moves the inode's change
         // time, which a program cannot set back this way. Size and modification time match, so
         // the comparison has to rest on more than those two.
         const timespec times[2] = {before.st_atim, before.st_mtim};
         ::utimensat(AT_FDCWD, "USER.BBS", times, 0);
       },
       true},
      {"replaced by another file",
       [] {
         // Same length and same bytes, but another inode moved in under the name.
         write_file_bytes("USER.NEW", std::string(540, 'u'));
         std::filesystem::rename("USER.NEW", "USER.BBS");
       },
       true},
      {"removed", [] { std::filesystem::remove("USER.BBS"); }, true},
  };
  // clang-format on
  for (const ChangeCase& c : cases) {
    SCOPED_TRACE(c.label);
    // Written anew for each case, since the one before may have altered, replaced or removed the
    // file.
    write_file_bytes("USER.BBS", std::string(540, 'u'));
    const int fd = ::open("USER.BBS", O_RDONLY);
    ASSERT_GE(fd, 0);
    // The state is taken before the descriptor is closed and the change is made, so the check
    // below works from the stored state and the name.
    const RewriteWatch watch = watch_rewrite(USER_BBS, fd, {USER_BBS});
    ::close(fd);
    c.change();
    EXPECT_EQ(!file_io::same_state(state_of_file(USER_BBS), watch.read), c.differs);
    EXPECT_EQ(swap_refusal(watch), c.differs ? changed_text(USER_BBS) : "");
  }
}

TEST_F(BoardWatchTest, SwapRefusalNamesAHolderFirst) {
  // Taken before the write below, so that both reasons to refuse hold at once: a process has the
  // file open and its contents have changed.
  const RewriteWatch watch = watch_rewrite(USER_BBS, {USER_BBS});
  Holder holder("USER.BBS", O_RDWR, nullptr);
  ASSERT_TRUE(holder.holding());
  std::fstream("USER.BBS", std::ios::in | std::ios::out | std::ios::binary).write("caller", 6);
  const std::string said = swap_refusal(watch);
  // rfind with position 0 tests for a prefix: the result is 0 exactly when the text starts with
  // the holder's sentence.
  EXPECT_EQ(
      said.rfind("USER.BBS is open for writing in process " + std::to_string(holder.pid()), 0), 0u)
      << said;
}

TEST(BoardWatchLocks, ReadsTheKernelsLockLines) {
  struct Case {
    const char* line;
    std::optional<LockLine> lock;
  };
  // Device numbers are read as hexadecimal and the inode as decimal: 08:11:123 gives 8, 0x11 and
  // 123. An OFD lock may carry -1 for its process and still counts. Lines with an arrow are
  // requests still waiting, so they hold nothing and yield no lock.
  const Case cases[] = {
      {"1: POSIX  ADVISORY  WRITE 4711 fe:00:10953560 0 EOF", LockLine{4711, 0xfe, 0, 10953560}},
      {"2: OFDLCK ADVISORY  READ -1 08:11:123 180 359", LockLine{-1, 8, 0x11, 123}},
      {"\t3: OFDLCK ADVISORY  WRITE 99 00:2a:7 0 EOF", LockLine{99, 0, 0x2a, 7}},
      {"3: FLOCK  ADVISORY  WRITE 99 00:2a:7 0 EOF", std::nullopt},
      {"4: POSIX  MANDATORY WRITE 5 103:02:9 0 EOF", LockLine{5, 0x103, 2, 9}},
      {"1: -> POSIX  ADVISORY  WRITE 4712 fe:00:10953560 0 EOF", std::nullopt},
      {"5: LEASE  ACTIVE    READ 77 fe:00:10953560 0 EOF", std::nullopt},
      {"6: DELEG  ACTIVE    READ 77 fe:00:10953560 0 EOF", std::nullopt},
      {"7: POSIX  ADVISORY  WRITE 4711 fe:00 0 EOF", std::nullopt},
      {"7: POSIX  ADVISORY  WRITE 4711 fe:zz:12 0 EOF", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const std::optional<LockLine> got = parse_lock_line(c.line);
    ASSERT_EQ(got.has_value(), c.lock.has_value());
    if (!got) continue;
    EXPECT_EQ(got->pid, c.lock->pid);
    EXPECT_EQ(got->major, c.lock->major);
    EXPECT_EQ(got->minor, c.lock->minor);
    EXPECT_EQ(got->inode, c.lock->inode);
  }
}

TEST(BoardWatchWait, ReadsUserbbsWait) {
  struct Case {
    const char* value;
    std::optional<long> seconds;
    bool problem;
  };
  // clang-format off
  const Case cases[] = {
      {"3600", 3600, false}, {"0", 0, false},    {"", std::nullopt, false},
      {"1h", std::nullopt, true}, {"-5", std::nullopt, true}, {" 5", std::nullopt, true},
      {"99999999999999999999", std::nullopt, true}, {"\x1b[2J", std::nullopt, true},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    std::string problem;
    EXPECT_EQ(wait_seconds_of(c.value, &problem), c.seconds);
    EXPECT_EQ(!problem.empty(), c.problem) << problem;
    // What another user put there never reaches the terminal as a command.
    EXPECT_EQ(problem.find('\x1b'), std::string::npos);
  }
  std::string problem;
  wait_seconds_of("1h", &problem);
  EXPECT_EQ(problem, "USERBBS_WAIT=1h is not a number of seconds; not waiting.\n");
}

// A world whose lock and board follow a script, one entry per try, and
// whose clock moves only when the wait sleeps.
class ScriptedWorld : public BoardWorld {
 public:
  // Must not be empty, since holder_of reads the front. A single entry therefore means the same
  // answer on every try.
  std::deque<std::optional<FileHolder>> board;  // the last entry stays
  std::optional<FileHolder> holder_of(const std::vector<std::string>&) override {
    std::optional<FileHolder> now = board.front();
    if (board.size() > 1) board.pop_front();
    return now;
  }
  double seconds_now() override { return clock; }
  // Time passes here and nowhere else, so a ten-second wait runs at once and the elapsed time is
  // exact.
  void sleep_for(double seconds) override {
    clock += seconds;
    ++sleeps;
  }
  double clock = 100;
  int sleeps = 0;
};

struct WaitCase {
  const char* label;
  std::optional<long> wait;
  std::string wait_problem;
  std::vector<GuardStatus> locks;  // the tries of the lock; the last one stays
  std::vector<std::optional<FileHolder>> board;
  GuardStatus result;
  std::string said;
  // How often the lock was taken and then given back because the board still held the file; a try
  // that fails on the lock itself adds nothing.
  int releases;
};

TEST(BoardWatchWait, WaitsForTheLockAndTheBoardOrRefuses) {
  // The two holders differ in the process number alone, which is enough for the wait to announce
  // the second one afresh, while the same holder seen twice is announced once.
  const FileHolder dosemu{USER_BBS, HoldKind::OpenForWriting, 4711, "dosemu2.bin"};
  const FileHolder other{USER_BBS, HoldKind::OpenForWriting, 4712, "dosemu2.bin"};
  const std::string refused = refusal_text(dosemu);
  const std::string waits_for_board =
      "USER.BBS is open for writing in process 4711 (dosemu2.bin); waiting up to 10 seconds for the board "
      "to let go of it.\n";
  const std::string waits_for_lock =
      "USER.BBS is in use by another program; waiting up to 10 seconds for it to finish.\n";
  using S = GuardStatus;
  // clang-format off
  const WaitCase cases[] = {
      {"free at once", std::nullopt, "", {S::Ready}, {std::nullopt}, S::Ready, "", 0},
      {"lock held, no wait", std::nullopt, "", {S::InUse}, {std::nullopt}, S::InUse, FILES_IN_USE_MESSAGE, 0},
      {"board holds it, no wait", std::nullopt, "", {S::Ready}, {dosemu}, S::InUse, refused, 1},
      {"board holds it, a wait of 0", 0, "", {S::Ready}, {dosemu}, S::InUse, refused, 1},
      {"lock failed", 10, "", {S::Failed}, {std::nullopt}, S::Failed, "lock failed\n", 0},
      {"lock freed on the fourth try", 10, "", {S::InUse, S::InUse, S::InUse, S::Ready}, {std::nullopt},
       S::Ready, waits_for_lock, 0},
      {"board lets go on the third try", 10, "", {S::Ready}, {dosemu, dosemu, std::nullopt}, S::Ready,
       waits_for_board, 2},
      {"lock, then the board", 10, "", {S::InUse, S::Ready}, {dosemu, std::nullopt}, S::Ready,
       waits_for_lock + waits_for_board, 1},
      {"a new holder is named again", 10, "", {S::Ready}, {dosemu, other, std::nullopt}, S::Ready,
       waits_for_board +
           "USER.BBS is open for writing in process 4712 (dosemu2.bin); waiting up to 10 seconds for the "
           "board to let go of it.\n",
       2},
      {"board never lets go", 10, "", {S::Ready}, {dosemu}, S::InUse, waits_for_board + refused, 11},
      {"a wait that is no number", std::nullopt, "USERBBS_WAIT=x is not a number of seconds; not waiting.\n",
       {S::Ready}, {dosemu}, S::InUse, "USERBBS_WAIT=x is not a number of seconds; not waiting.\n" + refused, 1},
  };
  // clang-format on
  for (const WaitCase& c : cases) {
    SCOPED_TRACE(c.label);
    ScriptedWorld world;
    world.board.assign(c.board.begin(), c.board.end());
    // Copies of the scripts, because the tries use them up and the cases are const.
    std::deque<GuardStatus> locks(c.locks.begin(), c.locks.end());
    int releases = 0;
    const BoardWatch watch{{USER_BBS}, c.wait, c.wait_problem};
    std::ostringstream out;
    const GuardStatus got = take_lock_beside_board(
        watch, out,
        [&](std::ostream& said) {
          const GuardStatus now = locks.front();
          if (locks.size() > 1) locks.pop_front();
          // Written on each failed try, yet the waiting cases expect it nowhere in the output:
          // with the lock freed on the fourth try, three such messages give way to one waiting
          // line. Without a wait it has to come through.
          if (now == S::InUse) said << FILES_IN_USE_MESSAGE;
          if (now == S::Failed) said << "lock failed\n";
          return now;
        },
        [&] { ++releases; }, world);
    EXPECT_EQ(got, c.result);
    EXPECT_EQ(out.str(), c.said);
    // When the board never lets go, tries at 0, 1, 2 and so on up to 10 seconds make 11, each
    // taking the lock and releasing it. When it lets go on the third try, two releases precede the
    // one lock that is kept.
    EXPECT_EQ(releases, c.releases);
    // About once a second, and never past the wait.
    EXPECT_LE(world.clock - 100, static_cast<double>(c.wait.value_or(0)));
  }
}

}  // namespace
