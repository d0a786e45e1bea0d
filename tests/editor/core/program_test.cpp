// SPDX-License-Identifier: MIT
// The built RAV_KOLM on a pseudo-terminal in a scratch folder: start-up,
// every way it ends, a browsing session, and a caller on a second
// pseudo-terminal as the serial line.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "common/file_io.h"
#include "common/file_set.h"
#include "common/guard.h"
#include "common/vocabulary.h"
#include "editor/caller_terminal.h"
#include "tests/editor/sample_users.h"
#include "tests/support/program_texts.h"
#include "tests/support/pty_session.h"
#include "tests/support/record_checks.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/terminal_text.h"

namespace {

using namespace std::chrono_literals;

// strace attached to a running program, making each of its fsync calls take
// a second: a rewrite of the user files then lasts longer than the grace a
// hang-up signal leaves.
class SlowSyncs {
 public:
  SlowSyncs(pid_t pid, const std::string& log) : log_(log) {
    const std::string target = std::to_string(pid);
    const char* argv[] = {"strace",
                          "-p",
                          target.c_str(),
                          "-e",
                          "trace=fsync",
                          "-e",
                          "inject=fsync:delay_enter=1000000",
                          "-o",
                          "/dev/null",
                          nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, log_.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (posix_spawnp(&pid_, "strace", &actions, nullptr, const_cast<char**>(argv), environ) != 0)
      pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~SlowSyncs() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  // strace says so once it holds the program.
  bool attached() const {
    for (auto until = std::chrono::steady_clock::now() + 5s;
         std::chrono::steady_clock::now() < until; std::this_thread::sleep_for(10ms)) {
      if (read_file_bytes(log_).find("attached") != std::string::npos) return true;
    }
    return false;
  }

 private:
  std::string log_;
  pid_t pid_ = -1;
};

struct ProgramTest : ::testing::Test {
  ScratchDir dir;
  PtySession run;

  PtyOptions options(std::vector<std::string> args) const {
    PtyOptions o = plain_terminal_options(RAV_KOLM_PATH, dir.path().string());
    o.args = std::move(args);
    for (const char* name : {"LANG", "COM1", "COM2"}) o.env.emplace_back(name, std::nullopt);
    o.separate_stderr = true;
    return o;
  }
  void start(std::vector<std::string> args) {
    ASSERT_TRUE(run.start(options(std::move(args)))) << run.error();
  }
  // Types one key once the editor waits at its command prompt (keys typed
  // while it writes are dropped, as on the BBS).
  void command(const std::string& key) {
    ASSERT_TRUE(run.wait_for("Command? ")) << plain(run.unread());
    run.send(key);
  }
  void expect_exit(int code) {
    std::optional<int> got = run.wait_exit();
    ASSERT_TRUE(got.has_value()) << plain(run.output());
    EXPECT_EQ(*got, code) << plain(run.output());
  }
};

TEST_F(ProgramTest, StartsOnUserBbsAndQuits) {
  write_users(USER_BBS, sample_users(3));
  start({});
  ASSERT_TRUE(run.wait_for("Command? ")) << plain(run.output());
  // Bracketed paste is asked for once the editor first looks for a key.
  EXPECT_EQ(run.output(), crlf(KOLM_BANNER + "\033[?2004h" +
                               "\nOffline mode.\n\n"
                               "File size is 3 records.\n"
                               "\n\nRecord 0     \n"
                               "    [N]ame: User Number0\n"
                               "    [A]ddr: 12 Harbour Road\n"
                               "    [P]ass: Secret\n"
                               "    pri[V]: Normal\n"
                               "      Date: 14 Sep 89 21:04:11\n"
                               "Command? "))
      << plain(run.output());
  run.send("q");
  ASSERT_TRUE(run.wait_for("Quit\r\n\033[?2004l"));
  expect_exit(0);
  EXPECT_EQ(run.stderr_output(), "");
}

TEST_F(ProgramTest, EveryWayToEnd) {
  struct Case {
    const char* what;
    std::vector<std::string> args;
    bool user_file;
    const char* wait;  // shown before the key (or signal)
    const char* key;   // typed then; "HUP": the terminal hangs up instead
    int code;
    std::string error;  // standard error, exactly; NO_DEVICE stands for the device's path
  };
  // clang-format off
  const Case cases[] = {
      {"usage", {"?"}, true, "", "", 0, ""},
      {"version", {"--version"}, true, "", "", 0, ""},
      {"quit", {}, true, "Command? ", "Q", 0, ""},
      {"declined to create", {}, false, "USER.BBS not found. Create a new one? ", "n", 1, ""},
      {"no FOSSIL", {"-B"}, true, "", "", 248,
       "Error: no FOSSIL present.\nError: COM1=NO_DEVICE: cannot open NO_DEVICE: No such file or directory.\n"},
      {"hang-up", {}, true, "Command? ", "HUP", 252, "Lost Carrier.\n"},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir case_dir;
    if (c.user_file) write_users(USER_BBS, sample_users(2));
    PtySession p;
    PtyOptions o = options(c.args);
    o.directory = case_dir.path().string();
    const std::string device = (case_dir.path() / "no-such-device").string();
    o.env.push_back({"COM1", device});
    std::string error = c.error;
    for (std::size_t at; (at = error.find("NO_DEVICE")) != std::string::npos;)
      error.replace(at, 9, device);
    ASSERT_TRUE(p.start(o)) << p.error();
    if (*c.wait) {
      ASSERT_TRUE(p.wait_for(c.wait)) << plain(p.output());
    }
    if (std::string(c.key) == "HUP")
      ::kill(p.pid(), SIGHUP);
    else if (*c.key)
      p.send(c.key);
    std::optional<int> code = p.wait_exit();
    ASSERT_TRUE(code.has_value()) << plain(p.output());
    EXPECT_EQ(*code, c.code) << plain(p.output());
    EXPECT_EQ(p.stderr_output(), error);
    if (!error.empty()) {
      EXPECT_EQ(p.output().find(error), std::string::npos);
    }
    if (!c.user_file) {
      EXPECT_FALSE(file_io::file_exists(USER_BBS));
    }
  }
}

TEST_F(ProgramTest, UsageAndBannerGoToStandardOutputOnly) {
  start({"?x", "-B"});
  expect_exit(0);
  const std::string out = plain(run.output());
  EXPECT_EQ(out.rfind(KOLM_USAGE_START, 0), 0u) << out;
  EXPECT_EQ(out.find("RAV_KOLM v1.4"), std::string::npos);
}

// Standard input that has ended: nobody can type, and the first wait for a
// key ends the editor as a time-out.
TEST_F(ProgramTest, InputThatHasEndedTimesOut) {
  write_users(USER_BBS, sample_users(2));
  PtyOptions o = options({});
  o.program = "/bin/sh";
  o.args = {"-c", std::string("exec \"") + RAV_KOLM_PATH + "\" </dev/null"};
  ASSERT_TRUE(run.start(o)) << run.error();
  expect_exit(250);
  EXPECT_EQ(run.stderr_output(), "User timed out.\n");
  EXPECT_TRUE(file_holds(USER_BBS, sample_users(2)));
}

TEST_F(ProgramTest, BrowsingSession) {
  const std::vector<UserRecord> users = sample_users(3);
  write_users(USER_BBS, users);
  start({});

  command("-");  // previous from 0 wraps to the last
  ASSERT_TRUE(run.wait_for("\r\n\r\nRecord 2     \r\n"));
  command("=");  // and next from the last to 0
  ASSERT_TRUE(run.wait_for("Record 0     \r\n"));
  command("j");
  ASSERT_TRUE(run.wait_for("Jump to record number: "));
  run.send("3");
  ASSERT_TRUE(run.wait_for("3"));
  run.send("\r");
  ASSERT_TRUE(run.wait_for("No such record! High record is 2.\r\n"));
  command("\033[A");  // the up arrow: no command, the record again
  ASSERT_TRUE(run.wait_for("\r\n\r\n\r\nRecord 0     \r\n"));
  command("b");
  ASSERT_TRUE(run.wait_for("First record\r\n"));
  command("x");
  ASSERT_TRUE(run.wait_for("Expand on\r\n"));
  ASSERT_TRUE(run.wait_for("Record 0     \r\n"));
  ASSERT_TRUE(
      run.wait_for("    [N]ame: User Number0                         [T]ime today: 33\r\n"
                   "    [A]ddr: 12 Harbour Road                      [$]   Credit: $19.99\r\n"))
      << plain(run.unread());
  command("q");
  ASSERT_TRUE(run.wait_for("Quit\r\n"));
  expect_exit(0);
  EXPECT_TRUE(file_holds(USER_BBS, users));
}

// One program at a time on the file set: the editor waits for no other,
// and it finishes a swap that another program left half done.
TEST_F(ProgramTest, FileSetInUseOrHalfSwapped) {
  const std::vector<UserRecord> users = sample_users(3);
  write_users(USER_BBS, users);
  {
    DirectoryLock other_program;
    ASSERT_EQ(other_program.acquire(dir.path().string(), nullptr), DirectoryLock::Result::Locked);
    start({});
    expect_exit(1);
    EXPECT_NE(run.output().find(crlf(FILES_IN_USE_MESSAGE)), std::string::npos)
        << plain(run.output());
    EXPECT_EQ(run.output().find("File size is"), std::string::npos);
  }

  // Stopped between the two renames: USER.$$$ finished, USER.BBS renamed.
  write_users(USER_SCRATCH, {users[0]});
  ASSERT_TRUE(file_io::rename_noreplace(USER_BBS, USER_BAK, nullptr));
  PtySession again;
  ASSERT_TRUE(again.start(options({}))) << again.error();
  ASSERT_TRUE(again.wait_for("Completed an interrupted update")) << plain(again.output());
  ASSERT_TRUE(again.wait_for("File size is 1 records.\r\n"));
  ASSERT_TRUE(again.wait_for("Command? "));
  again.send("q");
  std::optional<int> code = again.wait_exit();
  ASSERT_TRUE(code.has_value());
  EXPECT_EQ(*code, 0);
  EXPECT_TRUE(file_holds(USER_BBS, {users[0]}));
  EXPECT_TRUE(file_holds(USER_BAK, users));
}

// The caller on the line sees and types what the local console sees and
// types.
TEST_F(ProgramTest, OnlineCallerBrowsesAndQuits) {
  write_users(USER_BBS, sample_users(3));
  PtyOptions o = options({"-B"});
  o.with_line = true;
  ASSERT_TRUE(run.start(o)) << run.error();
  ASSERT_TRUE(run.wait_for_line("\r\nOnline mode: com port 1.\r\n\r\nFile size is 3 records.\r\n"))
      << plain(run.line_output()) << plain(run.output()) << run.stderr_output();
  ASSERT_TRUE(run.wait_for_line("Command? "));
  run.send_line("+");
  ASSERT_TRUE(run.wait_for_line("Record 1 "));
  ASSERT_TRUE(run.wait_for("Record 1 "));
  ASSERT_TRUE(run.wait_for_line("Command? "));
  run.send("+");  // the sysop at the console
  ASSERT_TRUE(run.wait_for_line("Record 2 "));
  ASSERT_TRUE(run.wait_for_line("Command? "));
  run.send_line("q");
  ASSERT_TRUE(run.wait_for_line("Quit\r\n"));
  expect_exit(0);
  EXPECT_EQ(run.stderr_output(), "");
  // The caller's terminal was asked for its size first (it gave no answer,
  // so the editor took it for 80x25); the rest the console shows too.
  const std::string question = WINDOW_SIZE_QUESTION;
  ASSERT_EQ(run.line_output().rfind(question, 0), 0u) << plain(run.line_output());
  EXPECT_NE(run.output().find(run.line_output().substr(question.size())), std::string::npos);
  EXPECT_EQ(run.output().find(question), std::string::npos);
}

TEST_F(ProgramTest, OnlineCallerHangsUp) {
  const std::vector<UserRecord> users = sample_users(3);
  write_users(USER_BBS, users);
  PtyOptions o = options({"-B"});
  o.with_line = true;
  ASSERT_TRUE(run.start(o)) << run.error();
  ASSERT_TRUE(run.wait_for_line("Command? ")) << plain(run.output()) << run.stderr_output();
  run.send_line("u");  // a change that is never written back
  ASSERT_TRUE(run.wait_for_line("Undelete\r\n"));
  run.hang_up();
  expect_exit(252);
  EXPECT_EQ(run.stderr_output(), "Lost Carrier.\n");
  EXPECT_TRUE(file_holds(USER_BBS, users));
}

// A hang-up during a purge of a full file, which runs longer than the three
// seconds a hang-up leaves the program before it is ended from outside: the
// purge runs to its end, and only then does the editor end as on a lost
// carrier.  Ended half-way, the journal would be left and nothing swapped.
TEST_F(ProgramTest, AHangUpNeverBreaksOffAPurge) {
  if (std::system("strace -V >/dev/null 2>&1") != 0) GTEST_SKIP() << "strace is not installed";
  std::vector<UserRecord> users, kept, purged;
  for (int n = 0; n < 32767; ++n) {
    users.push_back(sample_user("User Number" + std::to_string(n), 2, n % 3 == 0));
    (n % 3 == 0 ? purged : kept).push_back(n % 3 == 0 ? unmark(users.back()) : users.back());
  }
  write_users(USER_BBS, users);
  // A sanitizer's leak check cannot run in a traced program.
  const char* asan = std::getenv("ASAN_OPTIONS");
  PtyOptions o = options({});
  o.env.push_back({"ASAN_OPTIONS", std::string(asan ? asan : "") + ":detect_leaks=0"});
  ASSERT_TRUE(run.start(o)) << run.error();
  ASSERT_TRUE(run.wait_for("Command? ")) << plain(run.output());
  SlowSyncs slow(run.pid(), (dir.path() / "strace.log").string());
  if (!slow.attached()) {
    const std::string said = read_file_bytes(dir.path() / "strace.log");
    if (said.find("Operation not permitted") != std::string::npos)
      GTEST_SKIP() << "this machine does not let strace attach: " << said;
    FAIL() << said;
  }
  run.send("!");
  ASSERT_TRUE(run.wait_for("Purge deleted users... ")) << plain(run.unread());
  const auto hung_up = std::chrono::steady_clock::now();
  ::kill(run.pid(), SIGHUP);
  std::optional<int> code = run.wait_exit(30000ms);
  ASSERT_TRUE(code.has_value()) << plain(run.output());
  EXPECT_EQ(*code, 252);
  EXPECT_GE(std::chrono::steady_clock::now() - hung_up, 4s)
      << "the purge did not outlast the grace";
  EXPECT_EQ(run.stderr_output(), "Lost Carrier.\n");
  EXPECT_TRUE(file_holds(USER_BBS, kept));
  EXPECT_TRUE(file_holds(USER_OLD, purged));
  EXPECT_TRUE(file_holds(USER_BAK, users));
  EXPECT_FALSE(file_io::file_exists(USER_MOVE_JOURNAL));
  EXPECT_FALSE(file_io::file_exists(USER_SCRATCH));
}

}  // namespace
