// SPDX-License-Identifier: MIT
// Beside a running board: no rewrite while another process holds USER.BBS
// (or USER.OLD) for writing or locked, no swap of a file that changed under
// the rewrite, and a nightly run that waits for the last caller.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>

#include "common/guard.h"
#include "tests/reliability/reliability_support.h"
#include "tests/support/pty_session.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/terminal_text.h"

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

struct RewriteCase {
  const char* label;
  const char* program;
  std::vector<std::string> args;
  int in_use_code;   // the code the lock refusal ends with
  bool touches_old;  // the run appends to USER.OLD
};

void PrintTo(const RewriteCase& c, std::ostream* os) { *os << c.label; }

const RewriteCase REWRITES[] = {
    {"RAV_NIX", RAV_NIX_PATH, {}, 2, false},
    {"RAV_NIX -P", RAV_NIX_PATH, {"-P"}, 2, true},
    {"RAV_TESK", RAV_TESK_PATH, {}, 2, false},
    {"RAV_TESK -!", RAV_TESK_PATH, {"-!"}, 2, true},
#ifdef USERBBS_PATH
    {"userbbs import", USERBBS_PATH, {"import", "users.csv"}, 3, false},
    // Every user moves, one leaves: the message files' renaming is planned
    // and journaled before the swap, and called off with it.
    {"userbbs import reordered", USERBBS_PATH, {"import", "reordered.csv"}, 3, true},
    {"userbbs set", USERBBS_PATH, {"set", "--name", "", "debit_cents=1"}, 3, false},
#endif
};

// Old Twits to delete, marked users to purge, and calls out of order, so
// that every rewrite has work; the import's export gives everyone a credit.
std::string board_users(std::int16_t credit = 0) {
  std::vector<UserRecord> users;
  for (int n = 0; n < 30; ++n) {
    users.push_back(
        numbered_user(n, {.times_called = static_cast<std::uint16_t>(n * 37 % 101),
                          .privilege = static_cast<std::int16_t>(n % 3 == 0 ? Twit : Extra),
                          .last_call = n % 3 == 0 ? "01 Jan 89" : "",
                          .status = mark_if(n % 5 == 1),
                          .credit = credit}));
  }
  return user_file_bytes(users);
}

const std::string ARCHIVE = user_file_bytes({numbered_user(900, {.privilege = Extra})});

// A folder as a board leaves it: USER.BBS, USER.OLD, a few message files
// and, for the import, exports of the users made by userbbs itself: one
// that gives everyone a credit, one that turns the order round and leaves
// the first user out.
void lay_out_board(const std::string& d) {
  for (const auto& e : fs::directory_iterator(d)) fs::remove_all(e.path());
#ifdef USERBBS_PATH
  write_file_bytes(d + "/USER.BBS", board_users(100));
  ASSERT_EQ(run_program(USERBBS_PATH, {"export", "-o", "users.csv"}, d).code, 0);
  write_file_bytes(d + "/USER.BBS", board_users());
  std::vector<std::size_t> reversed;
  for (std::size_t n = 29; n > 0; --n) reversed.push_back(n);
  write_reordered_import(USERBBS_PATH, d, "reordered.csv", reversed);
#endif
  for (int n : {0, 3, 7, 29})
    write_file_bytes(d + "/" + std::to_string(n) + ".BBS", "mail of user " + std::to_string(n));
  write_file_bytes(d + "/USER.BBS", board_users());
  write_file_bytes(d + "/USER.OLD", ARCHIVE);
  // Readable and writable by user 65534 too, for the holders of another account.
  open_folder_to_everyone(d);
  for (const char* name : {"/USER.BBS", "/USER.OLD"}) fs::permissions(d + name, fs::perms::all);
}

std::string writer_line(const std::string& file, const HeldFile& holder) {
  return file + " is open for writing in process " + std::to_string(holder.pid()) +
         " (board_holder); run again when the board is down.\n";
}

std::string lock_line(const std::string& file, const HeldFile& holder) {
  return file + " has a record lock held by another program (process " +
         std::to_string(holder.pid()) + "); run again when the board is down.\n";
}

const std::string CHANGED =
    "USER.BBS was changed by another program during the rewrite; run again when the board is down.\n";

// Each case lays the board out afresh.
class BesideABoard : public testing::TestWithParam<RewriteCase> {
 protected:
  const RewriteCase& c = GetParam();
  ScratchDir dir;
  const std::string d = dir.path().string();
};

struct HoldCase {
  const char* label;
  const char* mode;
  std::string file;
  bool as_nobody;
  std::function<std::string(const HeldFile&)> refusal;  // none: the run goes ahead
};

// A board that holds a file the run changes, for writing or locked, of this
// account or another, stops the run before it changes anything; a reader,
// or a holder of a file the run leaves alone, does not.
TEST_P(BesideABoard, NoRewriteStartsWhileTheFileIsHeld) {
  auto writer = [](const std::string& file) {
    return [file](const HeldFile& h) { return writer_line(file, h); };
  };
  auto locker = [](const HeldFile& h) { return lock_line("USER.BBS", h); };
  // clang-format off
  std::vector<HoldCase> cases = {
      {"USER.BBS open read-write", "write", "USER.BBS", false, writer("USER.BBS")},
      {"USER.BBS with an OFD lock on a record", "ofd-lock", "USER.BBS", false, locker},
      {"USER.BBS with a POSIX lock on a record", "posix-lock", "USER.BBS", false, locker},
      {"USER.BBS open read-write by another account", "write", "USER.BBS", true, writer("USER.BBS")},
      {"USER.BBS only read", "read", "USER.BBS", false, nullptr},
      {"USER.OLD open read-write", "write", "USER.OLD", false,
       c.touches_old ? writer("USER.OLD") : std::function<std::string(const HeldFile&)>()},
  };
  // clang-format on
  for (const HoldCase& h : cases) {
    SCOPED_TRACE(h.label);
    if (h.as_nobody && !other_account_available()) continue;
    lay_out_board(d);
    const FolderState before = folder_state(d);
    HeldFile holder(h.mode, d, h.file, h.as_nobody);
    ASSERT_TRUE(holder.holding());
    const ProgramRun r = run_program(c.program, c.args, d);
    if (!h.refusal) {
      EXPECT_EQ(r.code, 0) << r.out << r.err;
      EXPECT_TRUE(folder_state(d) != before) << "the run must rewrite USER.BBS";
      continue;
    }
    EXPECT_EQ(r.code, c.in_use_code) << r.out << r.err;
    EXPECT_NE((r.out + r.err).find(h.refusal(holder)), std::string::npos) << r.out << r.err;
    EXPECT_TRUE(folder_state(d) == before) << names_of(folder_state(d));
  }
}

// The run stopped right before its swap while the board writes, or opens
// the file: nothing is swapped, the scratch file and any move are taken
// back, and USER.BBS stays as the board left it.
TEST_P(BesideABoard, NoSwapOfAFileThatChangedOrIsHeldMeanwhile) {
  struct Change {
    const char* label;
    std::function<void()> make;
    bool held;  // the board opens the file rather than writing it
  };
  std::optional<HeldFile> board;
  // clang-format off
  const Change changes[] = {
      {"a caller's record written back in place",
       [&] {
         std::fstream f(d + "/USER.BBS", std::ios::in | std::ios::out | std::ios::binary);
         f.seekp(2 * RECORD_SIZE + 40);
         f.write("caller's edit", 13);
       },
       false},
      {"a new caller registered",
       [&] {
         std::ofstream(d + "/USER.BBS", std::ios::app | std::ios::binary)
             << user_file_bytes({numbered_user(31, {.privilege = Extra})});
       },
       false},
      {"USER.BBS replaced", [&] {
         write_file_bytes(d + "/USER.NEW", board_users());
         fs::rename(d + "/USER.NEW", d + "/USER.BBS");
       },
       false},
      {"the board opened USER.BBS", [&] { board.emplace("write", d, "USER.BBS"); }, true},
  };
  // clang-format on
  for (const Change& change : changes) {
    SCOPED_TRACE(change.label);
    lay_out_board(d);
    FolderState expected = folder_state(d);
    const std::string log = d + "/../" + dir.path().filename().string() + ".log";
    const int pid =
        spawn_program(c.program, c.args, d, log, {{"USERBBS_PAUSE_AT=before-swap"}, false, -1});
    ASSERT_TRUE(wait_until_stopped(pid, 10000)) << read_file_bytes(log);
    change.make();
    expected["USER.BBS"] = read_file_bytes(d + "/USER.BBS");
    ::kill(pid, SIGCONT);
    const int code = wait_program(pid);
    const std::string said = read_file_bytes(log);
    fs::remove(log);
    EXPECT_EQ(code, c.in_use_code) << said;
    if (change.held) {
      ASSERT_TRUE(board && board->holding());
      EXPECT_NE(said.find(writer_line("USER.BBS", *board)), std::string::npos) << said;
      board.reset();
    } else {
      EXPECT_NE(said.find(CHANGED), std::string::npos) << said;
    }
    EXPECT_TRUE(folder_state(d) == expected) << names_of(folder_state(d));
  }
}

INSTANTIATE_TEST_SUITE_P(Table, BesideABoard, testing::ValuesIn(REWRITES),
                         case_name_of<RewriteCase>);

struct Timed {
  ProgramRun run;
  double seconds = 0;
};

Timed timed_run(const std::string& program, const std::vector<std::string>& args,
                const std::string& d, const std::string& wait) {
  const auto start = Clock::now();
  Timed t;
  t.run = run_program(program, args, d, {{"USERBBS_WAIT=" + wait}, false, -1});
  t.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  return t;
}

// A nightly run waits for the last caller to log off, says so once, and
// then does its work.
TEST(BoardWait, TheNightlyRunWaitsForTheBoardToLetGo) {
  ScratchDir dir;
  const std::string d = dir.path().string();
  lay_out_board(d);
  HeldFile caller("write", d, "USER.BBS", false, 1.5);
  ASSERT_TRUE(caller.holding());
  const Timed t = timed_run(RAV_TESK_PATH, {}, d, "30");
  EXPECT_EQ(t.run.code, 0) << t.run.out;
  const std::string waiting =
      "USER.BBS is open for writing in process " + std::to_string(caller.pid()) +
      " (board_holder); waiting up to 30 seconds for the board to let go of it.\n";
  EXPECT_EQ(count_of(t.run.out, waiting), 1u) << t.run.out;
  EXPECT_NE(t.run.out.find(" done.\n"), std::string::npos) << t.run.out;
  EXPECT_NE(read_file_bytes(d + "/USER.BBS"), board_users());
  EXPECT_LT(t.seconds, 10);
}

TEST(BoardWait, GivesUpWhenTheWaitIsOver) {
  ScratchDir dir;
  const std::string d = dir.path().string();
  lay_out_board(d);
  const FolderState before = folder_state(d);
  HeldFile board("ofd-lock", d, "USER.BBS");
  ASSERT_TRUE(board.holding());
  const Timed t = timed_run(RAV_NIX_PATH, {}, d, "2");
  EXPECT_EQ(t.run.code, 2) << t.run.out;
  const std::string held = "USER.BBS has a record lock held by another program (process " +
                           std::to_string(board.pid()) + ")";
  EXPECT_NE(t.run.out.find(held + "; waiting up to 2 seconds for the board to let go of it.\n" +
                           held + "; run again when the board is down.\n"),
            std::string::npos)
      << t.run.out;
  EXPECT_GE(t.seconds, 2);
  EXPECT_TRUE(folder_state(d) == before) << names_of(folder_state(d));
}

// The suite's own lock is waited for the same way.
TEST(BoardWait, TheNightlyRunWaitsForTheSuitesLock) {
  ScratchDir dir, logs;
  const std::string d = dir.path().string(), log = logs.path().string() + "/run";
  lay_out_board(d);
  DirectoryLock editor_session;
  ASSERT_EQ(editor_session.acquire(d, nullptr), DirectoryLock::Result::Locked);
  const int pid = spawn_program(RAV_NIX_PATH, {}, d, log, {{"USERBBS_WAIT=30"}, false, -1});
  const std::string waiting =
      "USER.BBS is in use by another program; waiting up to 30 seconds for it to finish.\n";
  for (int waited = 0; waited < 10000 && read_file_bytes(log).find(waiting) == std::string::npos;
       waited += 10) {
    ::usleep(10000);
  }
  editor_session.release();
  EXPECT_EQ(wait_program(pid), 0);
  const std::string said = read_file_bytes(log);
  EXPECT_EQ(count_of(said, waiting), 1u) << said;
  EXPECT_NE(said.find(" done.\n"), std::string::npos) << said;
}

// A run of the folder's owner beside a board of another account that /proc
// does not let it look into: the kernel still tells of the board's lock and
// of its writing, though not who it is.
TEST(BoardAccounts, ARunOfTheOwnerSeesABoardOfAnotherAccount) {
  if (!other_account_available()) GTEST_SKIP() << "needs root, to run as user 65534";
  struct Case {
    const char* mode;
    const char* said;
  };
  // clang-format off
  const Case cases[] = {
      {"ofd-lock", "USER.BBS has a record lock held by another program; run again when the board is down.\n"},
      {"write", "USER.BBS is open for writing in another process; run again when the board is down.\n"},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    ScratchDir dir;
    const std::string d = dir.path().string();
    lay_out_board(d);
    for (const auto& e : fs::directory_iterator(d))
      ASSERT_EQ(::chown(e.path().c_str(), 65534, 65534), 0);
    const FolderState before = folder_state(d);
    HeldFile board(c.mode, d, "USER.BBS");
    ASSERT_TRUE(board.holding());
    const ProgramRun r = run_program(RAV_TESK_PATH, {}, d, {{}, true, -1});
    EXPECT_EQ(r.code, 2) << r.out;
    EXPECT_NE(r.out.find(c.said), std::string::npos) << r.out;
    EXPECT_TRUE(folder_state(d) == before) << names_of(folder_state(d));
  }
}

// The editor runs beside a board, after a warning; its purge follows the
// same rules as the batch programs.
TEST(BoardEditor, WarnsAtStartAndRefusesToPurgeWhileTheBoardHoldsTheFile) {
  ScratchDir dir;
  const std::string d = dir.path().string();
  lay_out_board(d);
  const FolderState before = folder_state(d);
  HeldFile board("write", d, "USER.BBS");
  ASSERT_TRUE(board.holding());
  PtySession editor;
  ASSERT_TRUE(editor.start(plain_terminal_options(RAV_KOLM_PATH, d))) << editor.error();
  const std::string held = "USER.BBS is open for writing in process " +
                           std::to_string(board.pid()) + " (board_holder)";
  ASSERT_TRUE(editor.wait_for(
      held + "; a caller's logoff may overwrite edits of that caller's record.\r\n"))
      << editor.output();
  ASSERT_TRUE(editor.wait_for("File size is 30 records.")) << editor.output();
  ASSERT_TRUE(editor.wait_for("Command? ")) << editor.output();
  editor.send("!");
  ASSERT_TRUE(editor.wait_for(held + "; run again when the board is down.\r\n")) << editor.output();
  ASSERT_TRUE(editor.wait_for("Command? ")) << editor.output();
  editor.send("Q");
  const std::optional<int> code = editor.wait_exit();
  ASSERT_TRUE(code.has_value()) << editor.output();
  EXPECT_EQ(*code, 0);
  EXPECT_TRUE(folder_state(d) == before) << names_of(folder_state(d));
}

TEST(BoardEditor, APurgeIsNotSwappedInWhenTheFileChangedMeanwhile) {
  ScratchDir dir;
  const std::string d = dir.path().string();
  lay_out_board(d);
  FolderState expected = folder_state(d);
  PtySession editor;
  PtyOptions options = plain_terminal_options(RAV_KOLM_PATH, d);
  options.env.emplace_back("USERBBS_PAUSE_AT", "before-swap");
  ASSERT_TRUE(editor.start(options)) << editor.error();
  ASSERT_TRUE(editor.wait_for("Command? ")) << editor.output();
  editor.send("!");
  ASSERT_TRUE(wait_until_stopped(editor.pid(), 10000)) << editor.output();
  std::ofstream(d + "/USER.BBS", std::ios::app | std::ios::binary)
      << user_file_bytes({numbered_user(31, {.privilege = Extra})});
  expected["USER.BBS"] = read_file_bytes(d + "/USER.BBS");
  ::kill(editor.pid(), SIGCONT);
  ASSERT_TRUE(editor.wait_for(
      "USER.BBS was changed by another program during the rewrite; run again when the "
      "board is down.\r\n"))
      << editor.output();
  ASSERT_TRUE(editor.wait_for("Command? ")) << editor.output();
  editor.send("Q");
  ASSERT_TRUE(editor.wait_exit().has_value()) << editor.output();
  EXPECT_TRUE(folder_state(d) == expected) << names_of(folder_state(d));
}

// The program's path on PATH; empty when it is not installed.
std::string installed(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::istringstream dirs(path ? path : "");
  for (std::string dir; std::getline(dirs, dir, ':');) {
    const std::string candidate = dir + "/" + name;
    if (!dir.empty() && ::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return "";
}

// DOSBox without a screen or sound, with the folder as drive C:, running
// one DOS program and ending with it.  Its settings and its home are in
// home, so that nothing of the machine's own is read or written.
int start_dosbox(const std::string& dosbox, const std::string& home, const std::string& folder,
                 const std::string& program) {
  std::ofstream(home + "/dosbox.conf")
      << "[sdl]\noutput=surface\n[mixer]\nnosound=true\n"
         "[speaker]\npcspeaker=false\ntandy=off\n[sblaster]\nsbtype=none\n"
         "[gus]\ngus=false\n[midi]\nmpu401=none\n[dos]\nkeyboardlayout=none\n"
         "[autoexec]\nmount c \""
      << folder << "\"\nc:\n"
      << program << "\nexit\n";
  const int pid = ::fork();
  if (pid == 0) {
    ::setenv("SDL_VIDEODRIVER", "dummy", 1);
    ::setenv("SDL_AUDIODRIVER", "dummy", 1);
    ::setenv("HOME", home.c_str(), 1);
    const int log = ::open((home + "/dosbox.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(log, 1);
    ::dup2(log, 2);
    const std::string conf = home + "/dosbox.conf";
    ::execl(dosbox.c_str(), dosbox.c_str(), "-conf", conf.c_str(), "-noconsole",
            static_cast<char*>(nullptr));
    ::_exit(127);
  }
  return pid;
}

bool ended_within(int pid, int timeout_ms) {
  for (int waited = 0; waited < timeout_ms; waited += 10) {
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) == pid) return true;
    ::usleep(10000);
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  return false;
}

// A real emulator: while a DOS program has USER.BBS open, DOSBox holds the
// host file open for writing, and the sorter keeps off it; once the DOS
// program has closed it, the sorter sorts.
TEST(BoardDosbox, TheSorterWaitsForTheDosProgramToCloseUserBbs) {
  const std::string dosbox = installed("dosbox"), nasm = installed("nasm");
  if (dosbox.empty() || nasm.empty())
    GTEST_SKIP()
        << "needs dosbox and nasm (Debian packages dosbox and nasm; scripts/install-deps.sh installs them)";
  ScratchDir home, dir;
  const std::string d = dir.path().string();
  lay_out_board(d);
  const std::string assembled = d + "/HOLD.COM";
  ASSERT_EQ(
      std::system(("'" + nasm + "' -f bin -o '" + assembled + "' '" DOS_HOLD_SOURCE "'").c_str()),
      0);
  write_file_bytes(d + "/CONTROL.FLG", "W-");
  const int pid = start_dosbox(dosbox, home.path().string(), d, "HOLD.COM");
  std::string control = "W-";
  for (int waited = 0; waited < 20000 && control[1] == '-'; waited += 10) {
    ::usleep(10000);
    control = read_file_bytes(d + "/CONTROL.FLG") + "--";
  }
  ASSERT_NE(control[1], '-') << "the DOS program did not start:\n"
                             << read_file_bytes(home.file("dosbox.log"));
  std::printf("DOSBox %s the DOS program's lock on record 1\n",
              control[1] == 'K' ? "granted" : "refused");

  const FolderState before = folder_state(d);
  const ProgramRun refused = run_program(RAV_TESK_PATH, {}, d);
  EXPECT_EQ(refused.code, 2) << refused.out;
  EXPECT_NE(refused.out.find("USER.BBS is open for writing in process " + std::to_string(pid) +
                             " (dosbox); run again when the board is down.\n"),
            std::string::npos)
      << refused.out;
  EXPECT_TRUE(folder_state(d) == before) << names_of(folder_state(d));

  std::ofstream(d + "/CONTROL.FLG", std::ios::app) << "G";
  ASSERT_TRUE(ended_within(pid, 20000)) << read_file_bytes(home.file("dosbox.log"));
  const ProgramRun sorted = run_program(RAV_TESK_PATH, {}, d);
  EXPECT_EQ(sorted.code, 0) << sorted.out;
  EXPECT_NE(sorted.out.find(" done.\n"), std::string::npos) << sorted.out;
}

}  // namespace
