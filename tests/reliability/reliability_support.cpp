// SPDX-License-Identifier: MIT
#include "tests/reliability/reliability_support.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cctype>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "common/vocabulary.h"

namespace fs = std::filesystem;

extern char** environ;

std::string name_of_label(const char* label) {
  std::string name;
  // Only letters, digits and the word put in for "!" go into the name, because GoogleTest takes no
  // blanks or dashes there. Labels that differ only in other signs would share one name, which
  // GoogleTest refuses.
  for (const char* p = label; *p; ++p) {
    if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
    if (*p == '!') name += "Purge";
  }
  return name;
}

std::string two_users() {
  // Record 0 is the Twit and record 1 the user who stays, so a left_out of {0} in write_import
  // drops the Twit.
  return user_file_bytes(
      {numbered_user(1, {.privilege = Twit, .last_call = "01 Jan 80", .status = STATUS_MARK}),
       numbered_user(2, {.times_called = 9, .last_call = "01 Jan 80"})});
}

mode_t mode_of(const std::string& path) {
  struct stat st {};
  // The mask keeps the setuid, setgid and sticky bits beside the nine permission bits and cuts off
  // the file type.
  return ::lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

UserRecord numbered_user(int n, UserFields fields) {
  fields.name = "User " + std::to_string(n);
  fields.address = std::to_string(n) + " Main St";
  // The remainder keeps large numbers within 16 bits: 90001 becomes 117.
  fields.upload_kb = static_cast<std::int16_t>(n % 977);
  // Combined by "or", so that a STATUS_MARK set by the caller stays.
  fields.status = static_cast<std::uint16_t>(fields.status | 0x0100);
  fields.tag = n;
  return make_user(fields);
}

std::string without_mark(std::string record) {
  // The indexes are not checked, so record must be a whole record.
  record[record_layout::NAME + record_layout::NAME_WIDTH - 1] = '\0';
  record[record_layout::STATUS_FLAGS] = static_cast<char>(
      static_cast<unsigned char>(record[record_layout::STATUS_FLAGS]) & ~STATUS_MARK);
  return record;
}

std::multiset<std::string> record_multiset(const std::vector<std::string>& records) {
  // The order is lost but duplicates count: a sort leaves two such sets equal, a record lost or
  // written twice does not.
  return std::multiset<std::string>(records.begin(), records.end());
}

namespace {

std::string read_whole(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  // A file that cannot be opened gives an empty string, the same as an empty file.
  s << in.rdbuf();
  return s.str();
}

}  // namespace

FolderState folder_state(const std::string& dir) {
  FolderState state;
  for (const auto& e : fs::directory_iterator(dir)) {
    std::string name = e.path().filename().string();
    std::error_code ec;
    // Links come first because is_directory and is_regular_file follow them: a link to a plain
    // file would otherwise show that file's bytes.
    if (e.is_symlink(ec)) {
      state[name] = "<other>";
    } else if (e.is_directory(ec)) {
      state[name] = "<directory>";
    } else if (e.is_regular_file(ec)) {
      state[name] = read_whole(e.path());
    } else {
      state[name] = "<other>";
    }
  }
  return state;
}

std::string names_of(const FolderState& state) {
  std::string names;
  for (const auto& [name, bytes] : state) {
    names += name + "(" + std::to_string(bytes.size()) + ") ";
  }
  return names;
}

bool holds_folder_lock(int pid, const std::string& dir) {
  struct stat st {};
  // The lock file is wanted only for its inode number, which the lock table gives instead of a
  // name. Either spelling will do; without a lock file nobody holds the lock.
  if (::stat((dir + "/USER.$LK").c_str(), &st) != 0 &&
      ::stat((dir + "/user.$lk").c_str(), &st) != 0)
    return false;
  std::ifstream locks("/proc/locks");
  std::string line;
  // "1: FLOCK  ADVISORY  WRITE 4711 00:2a:123456 0 EOF"
  while (std::getline(locks, line)) {
    std::istringstream fields(line);
    std::string number, kind, mode, access, id;
    long owner = 0;
    // A process that still waits for a lock has "->" before the kind, which shifts the fields so
    // that no number stands where the owner is read. Such lines are skipped, and a waiter does not
    // count as a holder.
    if (!(fields >> number >> kind >> mode >> access >> owner >> id)) continue;
    if (kind != "FLOCK" || owner != pid) continue;
    // The inode is the decimal number after the last colon, 123456 in the line above; the device
    // numbers before it are not compared.
    std::size_t colon = id.rfind(':');
    if (colon != std::string::npos &&
        std::strtoull(id.c_str() + colon + 1, nullptr, 10) == st.st_ino) {
      return true;
    }
  }
  return false;
}

bool wait_for_folder_lock(int pid, const std::string& dir, int timeout_ms) {
  // Only the sleeps are counted, so the real wait is somewhat longer than timeout_ms. A timeout of
  // 0 returns false without looking once.
  for (int waited = 0; waited < timeout_ms; waited += 2) {
    if (holds_folder_lock(pid, dir)) return true;
    ::usleep(2000);
  }
  return false;
}

bool wait_until_blocked_in_write(int pid, int timeout_ms) {
  const std::string wchan = "/proc/" + std::to_string(pid) + "/wchan";
  for (int waited = 0; waited < timeout_ms; waited += 2) {
    std::ifstream in(wchan);
    std::string where;
    std::getline(in, where);
    // Searched for as a part of the name, so kernel functions with a longer name around it match
    // too. A process that is gone leaves the name empty, and the loop runs to its timeout.
    if (where.find("pipe_write") != std::string::npos) return true;
    ::usleep(2000);
  }
  return false;
}

bool other_account_available() { return ::geteuid() == 0 && permissions_can_be_tested(); }

bool permissions_can_be_tested() {
  if (::geteuid() != 0) return true;
  // Root can drop to another user only where setuid is allowed; try it in
  // a child.
  pid_t pid = ::fork();
  // setuid comes last: once the user is changed, the process may no longer change its groups. The
  // child does this so that the test itself stays root, and _exit keeps it from running the test
  // program's exit handlers.
  if (pid == 0)
    ::_exit(::setgroups(0, nullptr) == 0 && ::setgid(65534) == 0 && ::setuid(65534) == 0 ? 0 : 1);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void open_folder_to_everyone(const std::string& dir) { fs::permissions(dir, fs::perms::all); }

bool wait_until_stopped(int pid, int timeout_ms) {
  const std::string stat_path = "/proc/" + std::to_string(pid) + "/stat";
  for (int waited = 0; waited < timeout_ms; waited += 2) {
    std::ifstream in(stat_path);
    std::string line;
    std::getline(in, line);
    // "PID (COMMAND) STATE ...": the command may hold blanks and brackets.
    const std::size_t close = line.rfind(')');
    // No closing bracket means the stat file could not be read, as when the process is gone, so
    // there is nothing to wait for.
    if (close == std::string::npos || close + 2 >= line.size()) return false;
    // The state stands one blank after the last bracket: in "7 (a) b) T 1" that is the T.
    const char state = line[close + 2];
    if (state == 'T') return true;
    if (state == 'Z' || state == 'X') return false;
    ::usleep(2000);
  }
  return false;
}

HeldFile::HeldFile(const std::string& mode, const std::string& dir, const std::string& file,
                   bool as_nobody, double seconds) {
  // input becomes the child's standard input and output its standard output. With O_CLOEXEC the
  // original ends close at exec while the dup2 copies stay open, so the child does not keep its
  // own input open and closing input_ here ends it.
  int input[2], output[2];
  if (::pipe2(input, O_CLOEXEC) != 0 || ::pipe2(output, O_CLOEXEC) != 0)
    throw std::runtime_error("pipe failed");
  std::vector<std::string> args;
  if (as_nobody) args = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
  args.insert(args.end(), {BOARD_HOLDER_PATH, mode, file});
  if (seconds >= 0) args.push_back(std::to_string(seconds));
  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    ::dup2(input[0], 0);
    ::dup2(output[1], 1);
    if (::chdir(dir.c_str()) != 0) ::_exit(126);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(input[0]);
  ::close(output[1]);
  input_ = input[1];
  pollfd said{output[0], POLLIN, 0};
  // One byte more than is read, all zero, so the text is always terminated. If the child ends
  // early or says nothing within five seconds, holding_ stays false and nothing is thrown; callers
  // must ask holding().
  char text[16] = {};
  if (::poll(&said, 1, 5000) > 0)
    holding_ = ::read(output[0], text, sizeof text - 1) > 0 &&
               std::strncmp(text, "holding", 7) == 0;
  ::close(output[0]);
}

HeldFile::~HeldFile() { let_go(); }

void HeldFile::let_go() {
  // Makes a second call do nothing, such as the destructor's after an explicit let_go(). The wait
  // below returns only when the process has ended, so by then it no longer has the file open.
  if (pid_ < 0) return;
  ::close(input_);
  int status = 0;
  ::waitpid(pid_, &status, 0);
  pid_ = -1;
}

namespace {

// The lines of an export that userbbs made of the file `source` of dir,
// the header first.  One row per line: the generated names and addresses
// hold no line break.
std::vector<std::string> exported_lines(const std::string& userbbs_path, const std::string& dir,
                                        const std::string& source, const std::string& csv_name) {
  ProgramRun exported =
      run_program(userbbs_path, {"export", "--file", source, "-o", csv_name}, dir);
  if (exported.code != 0) throw std::runtime_error("userbbs export failed: " + exported.err);
  std::ifstream in(dir + "/" + csv_name, std::ios::binary);
  std::vector<std::string> lines;
  // getline takes the line feed off and it is put back here; a carriage return before it stays, as
  // the file is read in binary.
  for (std::string line; std::getline(in, line);) lines.push_back(line + "\n");
  return lines;
}

void write_lines(const std::string& path, const std::vector<std::string>& lines) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  for (const std::string& line : lines) out << line;
}

}  // namespace

void write_import(const std::string& userbbs_path, const std::string& dir,
                  const std::string& csv_name, const std::string& users,
                  const std::vector<std::size_t>& left_out) {
  const std::string made = dir + "/import-source.bbs";
  // The unnamed stream is destroyed at the end of this statement, which writes the bytes out
  // before userbbs reads the file.
  std::ofstream(made, std::ios::binary) << users;
  const std::vector<std::string> lines =
      exported_lines(userbbs_path, dir, "import-source.bbs", csv_name);
  fs::remove(made);
  std::vector<std::string> kept;
  // Row 0 is the header and always stays; row 1 is user 0, so left_out {0} drops row 1.
  for (std::size_t row = 0; row < lines.size(); ++row)
    if (row == 0 || std::find(left_out.begin(), left_out.end(), row - 1) == left_out.end())
      kept.push_back(lines[row]);
  write_lines(dir + "/" + csv_name, kept);
}

void write_reordered_import(const std::string& userbbs_path, const std::string& dir,
                            const std::string& csv_name, const std::vector<std::size_t>& order) {
  const std::vector<std::string> lines = exported_lines(userbbs_path, dir, "USER.BBS", csv_name);
  std::vector<std::string> reordered = {lines.at(0)};
  for (std::size_t old : order) reordered.push_back(lines.at(old + 1));
  write_lines(dir + "/" + csv_name, reordered);
}
