// SPDX-License-Identifier: MIT
// userbbs in a folder that another account can write, as that account
// would try it: the sysop (root here) runs userbbs while "nobody" has
// planted links, FIFOs and files where userbbs writes or reads.  Nothing
// outside the user's own files is written, followed or removed, and
// nothing that is not a plain file is taken for a user file.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "report_fixture.h"

namespace fs = std::filesystem;

namespace {

// A shell command run as user and group 65534 with no groups.
int as_nobody(const std::string& command) {
  const std::string line = "setpriv --reuid=65534 --regid=65534 --clear-groups sh -c '" + command +
                           "'";
  return std::system(line.c_str());
}

struct stat lstat_of(const std::string& path) {
  struct stat st {};
  ::lstat(path.c_str(), &st);
  return st;
}

class HostileFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root, to act as another account";
    fs::permissions(dir_.path(), fs::perms::all);
    write_file_bytes("USER.BBS",
                     user_file_bytes({user("Bob Lee", 2, "01 Dec 26"), user("Ann Sun", 4, "")}));
    ::chmod("USER.BBS", 0600);
    users_ = read_file_bytes("USER.BBS");
    // What the other account would like to overwrite, outside the folder.
    write_file_bytes(outside_.file("victim"), "precious\n");
  }
  std::string victim() const { return outside_.file("victim"); }

  ScratchDir outside_;
  ScratchDir dir_;
  std::string users_;
};

// Every target the other account can prepare is refused before anything
// is touched: the target stays what it was, the victim keeps its bytes,
// and no new file is left in the folder.
TEST_F(HostileFolder, AnExportRefusesEveryTargetThatIsNotItsOwnPlainFile) {
  ::chmod(victim().c_str(), 0666);
  struct Case {
    const char* what;
    std::string plant;  // run as nobody in the folder
    std::string target;
    std::string refusal;
  } cases[] = {
      {"a device", "", "/dev/null", "/dev/null, a device, not a plain file"},
      {"a FIFO", "mkfifo out.csv", "out.csv", "out.csv, a FIFO, not a plain file"},
      {"a link to a file outside", "ln -s " + victim() + " out.csv", "out.csv",
       "out.csv, a symbolic link"},
      {"a dangling link", "ln -s " + outside_.file("made-by-export") + " out.csv", "out.csv",
       "out.csv, a symbolic link"},
      {"a folder", "mkdir out.csv", "out.csv", "out.csv, a folder, not a plain file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (!c.plant.empty()) {
      ASSERT_EQ(as_nobody(c.plant), 0);
    }
    const std::set<std::string> names = file_names(".");
    const struct stat before = lstat_of(c.target);
    UserbbsRun run = userbbs({"export", "-o", c.target});
    EXPECT_EQ(run.code, 2);
    EXPECT_NE(run.err.find("userbbs export: will not write the export over " + c.refusal),
              std::string::npos)
        << run.err;
    const struct stat after = lstat_of(c.target);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(file_names("."), names);
    EXPECT_EQ(read_file_bytes(victim()), "precious\n");
    EXPECT_FALSE(fs::exists(outside_.file("made-by-export")));
    fs::remove_all(c.target == "/dev/null" ? "nothing" : c.target);
  }
  EXPECT_TRUE(S_ISCHR(lstat_of("/dev/null").st_mode));
}

// A hard link to the user file under another name is the user file: an
// export over it would have left the board without users.
TEST_F(HostileFolder, AnExportRefusesAHardLinkIntoTheUserFile) {
  fs::create_hard_link("USER.BBS", "users.csv");
  UserbbsRun run = userbbs({"export", "-o", "users.csv"});
  EXPECT_EQ(run.code, 2);
  EXPECT_EQ(
      run.err,
      "userbbs export: will not write the export over users.csv, which is the user file USER.BBS itself\n");
  EXPECT_TRUE(read_file_bytes("USER.BBS") == users_);
}

// A file the other account made for the export, readable by all, is
// replaced by one the sysop alone can read; the other account's open
// descriptor still sees its own old file, never the passwords.
TEST_F(HostileFolder, AnExportOverAFileOfAnotherAccountIsTheSysopsAlone) {
  ASSERT_EQ(as_nobody("echo planted > users.csv && chmod 666 users.csv"), 0);
  const int held = ::open("users.csv", O_RDONLY);
  ASSERT_GE(held, 0);
  UserbbsRun run = userbbs({"export", "-o", "users.csv"});
  EXPECT_EQ(run.code, 0) << run.err;
  const struct stat st = lstat_of("users.csv");
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(st.st_uid, 0u);
  EXPECT_NE(read_file_bytes("users.csv").find("Bob Lee"), std::string::npos);
  char seen[16] = {};
  EXPECT_EQ(::read(held, seen, sizeof seen - 1), 8);
  EXPECT_STREQ(seen, "planted\n");
  ::close(held);
  EXPECT_NE(as_nobody("cat users.csv >/dev/null 2>&1"), 0);
}

// USER.BBS replaced by something that is no plain file: import and check
// refuse it as the other programs do, and leave it as it is.
TEST_F(HostileFolder, ImportAndCheckRefuseAUserFileThatIsNotAPlainFile) {
  ASSERT_EQ(userbbs({"export", "-o", "users.csv"}).code, 0);
  struct Case {
    const char* what;
    std::string plant;
    std::string kind;
  } cases[] = {
      {"a link to /dev/zero", "ln -s /dev/zero USER.BBS", "a symbolic link"},
      {"a link to a file outside", "ln -s " + victim() + " USER.BBS", "a symbolic link"},
      {"a FIFO", "mkfifo USER.BBS", "a FIFO"},
      {"a folder", "mkdir USER.BBS", "a folder"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove("USER.BBS");
    ASSERT_EQ(as_nobody(c.plant), 0);
    const struct stat before = lstat_of("USER.BBS");
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"import", "users.csv"}, std::vector<std::string>{"check"}}) {
      UserbbsRun run = userbbs(args);
      EXPECT_EQ(run.code, 3) << args[0];
      EXPECT_NE(run.err.find("Cannot open file USER.BBS!\nError: USER.BBS is " + c.kind +
                             ", not a plain file.\n"),
                std::string::npos)
          << run.err;
    }
    const struct stat after = lstat_of("USER.BBS");
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(file_names("."), (std::set<std::string>{"USER.BBS", "users.csv"}));
    EXPECT_EQ(read_file_bytes(victim()), "precious\n");
    fs::remove_all("USER.BBS");
  }
}

// The users an import leaves out go to USER.OLD; a link planted there
// would send them, passwords and all, into a file outside.
TEST_F(HostileFolder, AnImportWillNotMoveUsersThroughALinkPlantedAsUserOld) {
  ASSERT_EQ(userbbs({"export", "-o", "users.csv"}).code, 0);
  std::string csv = read_file_bytes("users.csv");
  csv.erase(csv.rfind("\r\n", csv.size() - 3) + 2);  // Ann Sun leaves
  write_file_bytes("fewer.csv", csv);
  ASSERT_EQ(as_nobody("ln -s " + victim() + " USER.OLD"), 0);
  UserbbsRun run = userbbs({"import", "fewer.csv"});
  EXPECT_EQ(run.code, 3);
  EXPECT_NE(
      run.err.find(
          "userbbs import: Cannot open file USER.OLD!\nError: USER.OLD is a symbolic link, not a plain file.\n"),
      std::string::npos)
      << run.err;
  EXPECT_TRUE(read_file_bytes("USER.BBS") == users_);
  EXPECT_EQ(read_file_bytes(victim()), "precious\n");
  EXPECT_TRUE(S_ISLNK(lstat_of("USER.OLD").st_mode));
  EXPECT_FALSE(fs::exists("USER.$$$"));
}

// check of a sparse 8 GiB USER.BBS, some 47 million empty records, keeps
// its memory to a few megabytes: the findings of the records the programs
// reach stream out and are only counted after the first hundred, and the
// rest of the file is told as a whole, not read.
TEST_F(HostileFolder, CheckOfAHugeFileKeepsItsMemorySmall) {
  fs::remove("USER.BBS");
  ASSERT_EQ(as_nobody("truncate -s 8G USER.BBS"), 0);
  const pid_t child = ::fork();
  if (child == 0) {
    const int out = ::open("check.out", O_WRONLY | O_CREAT, 0600);
    ::dup2(out, 1);
    ::execl(USERBBS_PATH, "userbbs", "check", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int status = 0;
  struct rusage usage {};
  ASSERT_EQ(::wait4(child, &status, 0, &usage), child);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  // ru_maxrss is in kilobytes.
  EXPECT_LT(usage.ru_maxrss, 32 * 1024) << "peak resident memory " << usage.ru_maxrss << " kB";
  const std::string said = read_file_bytes("check.out");
  EXPECT_NE(said.find("record 99: help level 0 is not a help level\n... and 65435 more findings\n"),
            std::string::npos);
  EXPECT_TRUE(said.ends_with(
      "file: 47721858 records, more than the 65535 that the other programs count; those after "
      "them are not checked\nfile: 152 stray bytes after the last whole record\n"))
      << said.substr(said.size() - 300);
  fs::remove("USER.BBS");
}

}  // namespace
