// SPDX-License-Identifier: MIT
// A folder that another account can write (mode 0777), as a board's own
// account and its doors can: what that account plants there (links, files
// of its own, forged journals, locks it holds) never turns a run of root's
// against the owner.  No file outside the folder is written, truncated or
// given away, no planted file is trusted, and no lock of another account
// stops the programs.  The other account is user 65534, through setpriv.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/vocabulary.h"
#include "tests/reliability/reliability_support.h"
#include "tests/support/pty_session.h"
#include "tests/support/scratch_dir.h"

namespace fs = std::filesystem;

namespace {

const char* const SETPRIV = "/usr/bin/setpriv";
const std::vector<std::string> AS_OTHER_ACCOUNT = {"--reuid=65534", "--regid=65534",
                                                   "--clear-groups"};

// Runs a shell command in dir as the other account.
void as_other_account(const std::string& dir, const std::string& command) {
  std::vector<std::string> args = AS_OTHER_ACCOUNT;
  for (const char* word : {"sh", "-c"}) args.emplace_back(word);
  args.push_back(command);
  ProgramRun r = run_program(SETPRIV, args, dir);
  ASSERT_EQ(r.code, 0) << command << ": " << r.err;
}

// A file that belongs to root, outside the folder: what an attack would
// have the programs write, cut or give away.
class Victim {
 public:
  explicit Victim(const std::string& path) : path_(path) {
    write_file_bytes(path_, "root's own file\n");
    ::chmod(path_.c_str(), 0644);
  }
  ~Victim() { fs::remove(path_); }
  const std::string& path() const { return path_; }
  // Unchanged in contents, owner and mode.
  std::string damage() const {
    struct stat st {};
    if (::lstat(path_.c_str(), &st) != 0) return "it is gone";
    if (read_file_bytes(path_) != "root's own file\n") return "it was written";
    if (st.st_uid != 0 || st.st_gid != 0) return "it was given away";
    if ((st.st_mode & 07777) != 0644) return "its mode changed";
    return "";
  }

 private:
  std::string path_;
};

// True once process pid holds some flock lock, as the kernel's lock table
// shows it.
bool wait_for_any_flock(int pid, int timeout_ms) {
  for (int waited = 0; waited < timeout_ms; waited += 2) {
    std::ifstream locks("/proc/locks");
    std::string line;
    while (std::getline(locks, line)) {
      std::istringstream fields(line);
      std::string number, kind, mode, access;
      long owner = 0;
      if (fields >> number >> kind >> mode >> access >> owner && kind == "FLOCK" && owner == pid)
        return true;
    }
    ::usleep(2000);
  }
  return false;
}

struct HostileCase {
  const char* label;
  const char* program;
  std::vector<std::string> args;
  // What the other account does first, in the folder, with the victim's
  // path as $V.
  std::string plant;
  int code;
  const char* said;  // in the output; "" when the run simply does its work
};

void PrintTo(const HostileCase& c, std::ostream* os) { *os << c.label; }

const std::string LINK = "; the programs do not follow links in the BBS folder.\n";

// clang-format off
const HostileCase CASES[] = {
    // A scratch file is made fresh: the link goes, the target stays.
    {"USER.$$$ a link, RAV_NIX", RAV_NIX_PATH, {"T14"}, "ln -s \"$V\" 'USER.$$$'", 0, ""},
    {"USER.$$$ a link, RAV_NIX -P", RAV_NIX_PATH, {"-P", "T14"}, "ln -s \"$V\" 'USER.$$$'", 0, ""},
    {"USER.$$$ a link, RAV_TESK -!", RAV_TESK_PATH, {"-s0", "-!", "C-"}, "ln -s \"$V\" 'USER.$$$'", 0, ""},
    {"USER.$$$ a link, RAV_TESK -b", RAV_TESK_PATH, {"-s0", "-b", "C-"}, "ln -s \"$V\" 'USER.$$$'", 0, ""},
    {"USER.BAK a link, RAV_NIX", RAV_NIX_PATH, {"T14"}, "ln -s \"$V\" USER.BAK", 0, ""},
    // Files that are read or appended to are refused.
    {"USER.BBS a link, RAV_NIX", RAV_NIX_PATH, {"T14"}, "mv USER.BBS x; ln -s \"$V\" USER.BBS", 2,
     "Cannot open file USER.BBS!\nError: USER.BBS is a symbolic link"},
    {"USER.BBS a link, RAV_TESK", RAV_TESK_PATH, {"-s0", "C-"}, "mv USER.BBS x; ln -s \"$V\" USER.BBS", 2,
     "Cannot open file USER.BBS!\nError: USER.BBS is a symbolic link"},
    {"USER.OLD a link, RAV_NIX -P", RAV_NIX_PATH, {"-P", "T14"}, "ln -s \"$V\" USER.OLD", 3,
     "Cannot open file USER.OLD!\nError: USER.OLD is a symbolic link"},
    {"USER.OLD a link, RAV_TESK -!", RAV_TESK_PATH, {"-s0", "-!", "C-"}, "ln -s \"$V\" USER.OLD", 3,
     "Error: cannot open file USER.OLD!\nError: USER.OLD is a symbolic link"},
    {"the purge file a link, RAV_TESK -!", RAV_TESK_PATH, {"-s0", "-!GONE.USR", "C-"}, "ln -s \"$V\" GONE.USR", 3,
     "Error: cannot open file GONE.USR!\nError: GONE.USR is a symbolic link"},
    {"the purge file outside the folder, RAV_TESK -!", RAV_TESK_PATH, {"-s0", "-!../gone", "C-"}, "true", 3,
     "../gone is not a file the users can be moved into"},
    {"USER.OLD planted by the other account, RAV_NIX -P", RAV_NIX_PATH, {"-P", "T14"},
     "echo planted > USER.OLD", 3, "USER.OLD belongs to another account (user 65534)"},
    {"USER.OLD planted by the other account, RAV_TESK -!", RAV_TESK_PATH, {"-s0", "-!", "C-"},
     "echo planted > USER.OLD", 3, "USER.OLD belongs to another account (user 65534)"},
    // Journals that the programs did not write are not obeyed.
    {"a forged USER.$MV naming a file outside, RAV_NIX", RAV_NIX_PATH, {"T14"},
     "printf 'move\\nreceiver %s\\nexisted 1\\nlength 7\\nrewritten USER.BBS\\naside USER.BAK\\nscratch "
     "USER.$$$\\ndevice 0\\ninode 0\\nreceiver_device 0\\nreceiver_inode 0\\nend\\n' \"$V\" > 'USER.$MV'",
     2, "USER.$MV, the record of an interrupted move, was not trusted (it belongs to another account"},
    {"a forged USER.$RN, RAV_TESK -b", RAV_TESK_PATH, {"-s0", "-b", "C-"},
     "printf 'renumber\\nold_bbs 0 0\\nnew_bbs 0 0\\nfound 0\\nend\\n' > 'USER.$RN'", 2,
     "was not trusted (it belongs to another account"},
    {"a temporary name taken, RAV_TESK -b", RAV_TESK_PATH, {"-s0", "-b", "C-"}, "echo planted > 1.TMP", 0,
     "found 2 files... done.\n"},
#ifdef USERBBS_PATH
    // The import's message files: a temporary name taken is not used, and
    // a folder where a file is to move stops the import before it writes.
    {"a temporary name taken, userbbs import", USERBBS_PATH, {"import", "swapped.csv"}, "echo planted > 1.TMP", 0,
     "Message files: 2 renamed.\n"},
    {"a folder where a message file moves to, userbbs import", USERBBS_PATH, {"import", "first-left.csv"},
     "mv 0.BBS gone; mkdir 0.BBS", 1, "userbbs import: 1 message file cannot follow its user (1.BBS)"},
#endif
};
// clang-format on

class Hostile : public testing::TestWithParam<HostileCase> {};

TEST_P(Hostile, AccountPlantsTurnNoRunAgainstTheOwner) {
  const HostileCase& c = GetParam();
  if (!other_account_available()) GTEST_SKIP() << "needs root, to run a program as user 65534";
  ScratchDir dir;
  const std::string d = dir.path().string();
  open_folder_to_everyone(d);
  Victim victim(d + ".victim");
  write_file_bytes(d + "/USER.BBS", two_users());
  ::chmod((d + "/USER.BBS").c_str(), 0600);
  write_file_bytes(d + "/0.BBS", "mail of user 1");
  write_file_bytes(d + "/1.BBS", "mail of user 2");
#ifdef USERBBS_PATH
  write_reordered_import(USERBBS_PATH, d, "swapped.csv", {1, 0});
  write_reordered_import(USERBBS_PATH, d, "first-left.csv", {1});
#endif
  as_other_account(d, "V='" + victim.path() + "'; " + c.plant);
  const FolderState before = folder_state(d);
  ProgramRun r = run_program(c.program, c.args, d);
  EXPECT_EQ(r.code, c.code) << r.out << r.err;
  EXPECT_NE((r.out + r.err).find(c.said), std::string::npos) << r.out << r.err;
  EXPECT_EQ(victim.damage(), "");
  const FolderState after = folder_state(d);
  if (c.code != 0) {
    EXPECT_EQ(after, before) << names_of(after);
    return;
  }
  EXPECT_NE(after.at("USER.BBS"), two_users()) << "the run must rewrite USER.BBS";
  EXPECT_EQ(mode_of(d + "/USER.BBS"), 0600u);
  if (after.count("USER.OLD")) {
    EXPECT_EQ(mode_of(d + "/USER.OLD"), 0600u);
  }
  // What the other account planted and the run had no use for stays.
  if (before.count("1.TMP")) {
    EXPECT_EQ(after.at("1.TMP"), "planted\n");
  }
}

INSTANTIATE_TEST_SUITE_P(Table, Hostile, testing::ValuesIn(CASES), case_name_of<HostileCase>);

#ifdef USERBBS_PATH
// A name that the other account takes while an import is on its way to
// the swap: the file that was to move there stays under its old name and
// is reported, and what was planted is not written over.
TEST(Hostile, ANameTakenBeforeTheImportsSwapIsNotWrittenOver) {
  if (!other_account_available()) GTEST_SKIP() << "needs root, to run a program as user 65534";
  ScratchDir dir;
  const std::string d = dir.path().string();
  open_folder_to_everyone(d);
  write_file_bytes(d + "/USER.BBS",
                   user_file_bytes({numbered_user(1), numbered_user(2), numbered_user(3)}));
  write_file_bytes(d + "/2.BBS", "mail of user 3");
  // User 3 takes record 0 of user 1, who leaves without a message file.
  write_reordered_import(USERBBS_PATH, d, "import.csv", {2, 1});
  const std::string log = d + ".log";
  const int pid = spawn_program(USERBBS_PATH, {"import", "import.csv"}, d, log,
                                {{"USERBBS_PAUSE_AT=before-swap"}});
  ASSERT_TRUE(wait_until_stopped(pid, 10000)) << read_file_bytes(log);
  as_other_account(d, "echo planted > 0.BBS");
  ::kill(pid, SIGCONT);
  EXPECT_EQ(wait_program(pid), 3);
  const std::string said = read_file_bytes(log);
  fs::remove(log);
  EXPECT_NE(said.find("Imported 2 users into USER.BBS"), std::string::npos) << said;
  EXPECT_NE(
      said.find(
          "Error: 1 message file was not renamed or deleted and may now belong to other users: 2.BBS\n"),
      std::string::npos)
      << said;
  const FolderState after = folder_state(d);
  std::vector<std::string> names;
  for (const auto& [name, bytes] : after) names.push_back(name);
  EXPECT_EQ(names, (std::vector<std::string>{"0.BBS", "2.BBS", "USER.BAK", "USER.BBS", "USER.OLD",
                                             "import.csv"}));
  EXPECT_EQ(after.at("0.BBS"), "planted\n");
  EXPECT_EQ(after.at("2.BBS"), "mail of user 3");
}
#endif

// A scratch file that the other account made readable and holds open is
// not the file a run writes: the passwords never reach it.
TEST(Hostile, AScratchFileHeldOpenNeverSeesTheUsers) {
  if (!other_account_available()) GTEST_SKIP() << "needs root, to run a program as user 65534";
  for (const char* program : {RAV_NIX_PATH, RAV_TESK_PATH}) {
    SCOPED_TRACE(program);
    ScratchDir dir;
    const std::string d = dir.path().string();
    open_folder_to_everyone(d);
    write_file_bytes(d + "/USER.BBS", two_users());
    ::chmod((d + "/USER.BBS").c_str(), 0600);
    as_other_account(d, "umask 0; : > 'USER.$$$'");
    // As the other account would keep it, opened before the run.
    int held = ::open((d + "/USER.$$$").c_str(), O_RDONLY);
    ASSERT_GE(held, 0);
    ProgramRun r = run_program(program, {"-s0", "C-"}, d);
    EXPECT_EQ(r.code, 0) << r.out;
    struct stat seen {
    }, now{};
    ASSERT_EQ(::fstat(held, &seen), 0);
    ASSERT_EQ(::stat((d + "/USER.BBS").c_str(), &now), 0);
    EXPECT_NE(seen.st_ino, now.st_ino);
    EXPECT_EQ(seen.st_size, 0);
    ::close(held);
  }
}

// A lock that the other account holds, on the folder or on a lock file it
// planted, stops nobody: a planted lock file is put aside for a fresh one.
TEST(Hostile, ALockOfTheOtherAccountStopsNobody) {
  if (!other_account_available()) GTEST_SKIP() << "needs root, to run a program as user 65534";
  for (const char* locked : {".", "USER.$LK"}) {
    SCOPED_TRACE(locked);
    ScratchDir dir;
    const std::string d = dir.path().string();
    open_folder_to_everyone(d);
    write_file_bytes(d + "/USER.BBS", two_users());
    std::vector<std::string> args = AS_OTHER_ACCOUNT;
    for (const char* word : {"flock", locked, "sleep", "30"}) args.emplace_back(word);
    const int holder = spawn_program(SETPRIV, args, d, d + ".out");
    ASSERT_TRUE(wait_for_any_flock(holder, 5000));
    for (const char* program : {RAV_NIX_PATH, RAV_TESK_PATH}) {
      ProgramRun r = run_program(program, {"-s0", "C-"}, d);
      EXPECT_EQ(r.code, 0) << r.out;
      EXPECT_EQ(r.out.find("in use"), std::string::npos) << r.out;
    }
    ::kill(holder, SIGKILL);
    wait_program(holder);
    fs::remove(d + ".out");
  }
}

// The editor's purge and transfer with a link planted as USER.$$$ each
// time, then a purge into an archive that the other account planted.
TEST(Hostile, TheEditorsPurgeAndTransferAreNotTurnedEither) {
  if (!other_account_available()) GTEST_SKIP() << "needs root, to run a program as user 65534";
  ScratchDir dir;
  const std::string d = dir.path().string();
  open_folder_to_everyone(d);
  Victim victim(d + ".victim");
  const std::string plant_link = "ln -sf '" + victim.path() + "' 'USER.$$$'";
  write_file_bytes(d + "/USER.BBS", two_users());
  as_other_account(d, plant_link);
  PtySession editor;
  ASSERT_TRUE(editor.start(plain_terminal_options(RAV_KOLM_PATH, d))) << editor.error();
  auto key = [&](const char* wait, const char* keys) {
    ASSERT_TRUE(editor.wait_for(wait)) << editor.output();
    editor.send(keys);
  };
  key("Command? ", "!");
  ASSERT_TRUE(editor.wait_for("Purged 1 record.")) << editor.output();
  as_other_account(d, plant_link);
  key("Command? ", "M");
  key("Menu command? ", "O");
  key("Command? ", "S");
  key("Command? ", "T");
  ASSERT_TRUE(editor.wait_for("Transferred 1 record")) << editor.output();
  EXPECT_EQ(victim.damage(), "");
  // Back in USER.BBS, with an archive of the other account's in the way.
  key("Command? ", "M");
  key("Menu command? ", "O");
  fs::remove(d + "/USER.OLD");
  as_other_account(d, "echo planted > USER.OLD");
  key("Command? ", "D");
  key("Command? ", "!");
  ASSERT_TRUE(editor.wait_for("USER.OLD belongs to another account (user 65534)"))
      << editor.output();
  key("Command? ", "M");
  key("Menu command? ", "O");
  ASSERT_TRUE(editor.wait_for("USER.OLD belongs to another account (user 65534)"))
      << editor.output();
  key("Command? ", "Q");
  std::optional<int> code = editor.wait_exit();
  ASSERT_TRUE(code.has_value()) << editor.output();
  EXPECT_EQ(read_file_bytes(d + "/USER.OLD"), "planted\n");
  EXPECT_EQ(victim.damage(), "");
}

}  // namespace
