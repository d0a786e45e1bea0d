// SPDX-License-Identifier: MIT
// RAV_NIX, RAV_TESK and userbbs import killed with SIGKILL at random
// moments of runs on a large generated user file.  Afterwards USER.BBS is the whole old file or
// the whole new one (or, killed between the two renames of the swap, the
// next program completes the swap), and the next run ends where an
// uninterrupted run would have, with no user in both files.
//
// The same runs on a board whose files are spelt in lower case, as a DOS
// emulator keeps them, end the same way under the lower-case names.
//
// RAV_TESK -b, and userbbs import of rows reordered and left out, killed
// while they rename the message files of a board of 12000 users, leave
// every file with its user once the next run (killed too, now and then,
// while it finishes the work) has run.
//
// RELIABILITY_CRASH_RUNS sets the kills per program and option (default
// 25), RELIABILITY_CRASH_SEED the random seed.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <map>
#include <set>
#include <sstream>

#include "common/vocabulary.h"
#include "tests/reliability/fault_sweep.h"
#include "tests/reliability/reliability_support.h"
#include "tests/support/scratch_dir.h"

namespace fs = std::filesystem;

namespace {

const int RECORDS = 20000;

long environment_number(const char* name, long fallback) {
  const char* value = std::getenv(name);
  return value && *value ? std::strtol(value, nullptr, 10) : fallback;
}

struct CrashCase {
  const char* label;
  const char* program;
  std::vector<std::string> args;
  bool archives;            // moves users into USER.OLD
  bool lower_case = false;  // the board's files are spelt user.bbs, user.old ...
  // An import whose export marks every user: a run that rewrites each
  // record, and that a second run finds done.
  bool imports = false;
};

void PrintTo(const CrashCase& c, std::ostream* os) { *os << c.label; }

const CrashCase CASES[] = {
    {"RAV_NIX", RAV_NIX_PATH, {}, false},
    {"RAV_NIX -P", RAV_NIX_PATH, {"-P"}, true},
    {"RAV_TESK", RAV_TESK_PATH, {}, false},
    {"RAV_TESK -!", RAV_TESK_PATH, {"-!"}, true},
    {"RAV_NIX -P in lower case", RAV_NIX_PATH, {"-P"}, true, true},
    {"RAV_TESK -! in lower case", RAV_TESK_PATH, {"-!"}, true, true},
    {"userbbs import", USERBBS_PATH, {"import", "marked.csv"}, false, false, true},
    {"userbbs import in lower case", USERBBS_PATH, {"import", "marked.csv"}, false, true, true},
};

// A scratch board whose files are spelt in upper or lower case.  The state
// is told in the programs' own names (USER.BBS) either way.
class Folder {
 public:
  explicit Folder(bool lower_case) : lower_case_(lower_case) {}
  std::string path() const { return dir_.path().string(); }
  // On a lower-case board the files are laid out as user.bbs ...
  void lay_out(const FolderState& state) const {
    for (const auto& e : fs::directory_iterator(dir_.path())) fs::remove_all(e.path());
    for (const auto& [name, bytes] : state) {
      std::ofstream out(dir_.file(spelt(name)), std::ios::binary);
      out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
  }
  // ... and read back under the programs' names, once every file is found
  // in the board's case: a program that made USER.BAK beside user.bbs has
  // made a second file where the BBS sees one.
  FolderState state() const {
    FolderState told;
    for (const auto& [name, bytes] : folder_state(path())) {
      EXPECT_EQ(name, spelt(name)) << "a file not in the board's case";
      std::string upper = name;
      for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
      told[lower_case_ ? upper : name] = bytes;
    }
    return told;
  }

 private:
  std::string spelt(std::string name) const {
    if (lower_case_) {
      for (char& ch : name) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    }
    return name;
  }
  ScratchDir dir_;
  bool lower_case_ = false;
};

std::string get(const FolderState& state, const std::string& name) {
  auto found = state.find(name);
  return found == state.end() ? std::string("<missing>") : found->second;
}

// Records of `bytes` from `from` on (whole records).
std::vector<std::string> records_after(const std::string& bytes, std::size_t from) {
  return records_in(bytes.size() > from ? bytes.substr(from) : std::string());
}

class Crashes : public testing::TestWithParam<CrashCase> {};

TEST_P(Crashes, LeaveTheWholeOldOrTheWholeNewUserFile) {
  const CrashCase& c = GetParam();
  const long runs = environment_number("RELIABILITY_CRASH_RUNS", 25);
  const unsigned seed = static_cast<unsigned>(environment_number("RELIABILITY_CRASH_SEED", 1989));

  Folder work(c.lower_case);
  const std::string here = work.path();
  ProgramRun made =
      run_program(MKUSERS_PATH, {"-s", "7", "-o", "USER.BBS", std::to_string(RECORDS)}, here);
  ASSERT_EQ(made.code, 0) << made.err;
  if (c.imports) {
    std::string marked = folder_state(here).at("USER.BBS");
    for (std::size_t r = 0; r < marked.size() / RECORD_SIZE; ++r)
      marked[r * RECORD_SIZE + record_layout::STATUS_FLAGS] |= STATUS_MARK;
    write_import(USERBBS_PATH, here, "marked.csv", marked);
  }
  FolderState before = folder_state(here);
  before["USER.OLD"] =
      user_file_bytes({numbered_user(90001, {.last_call = "01 Jan 87"}), numbered_user(90002)});
  before["USER.BAK"] = user_file_bytes({numbered_user(90003, {.last_call = "01 Jan 88"})});
  const std::string& old_bbs = before.at("USER.BBS");
  const std::string& old_old = before.at("USER.OLD");

  // The uninterrupted run: what a crash may leave besides the old state,
  // and how long a run takes (the fastest of three, start-up included).
  long run_us = 0;
  for (int i = 0; i < 3; ++i) {
    work.lay_out(before);
    auto start = std::chrono::steady_clock::now();
    ProgramRun clean = run_program(c.program, c.args, here);
    long took = static_cast<long>(std::chrono::duration_cast<std::chrono::microseconds>(
                                      std::chrono::steady_clock::now() - start)
                                      .count());
    ASSERT_EQ(clean.code, 0) << clean.out << clean.err;
    if (i == 0 || took < run_us) run_us = took;
  }
  const FolderState after = work.state();
  const std::string new_bbs = get(after, "USER.BBS");
  const std::string new_old = get(after, "USER.OLD");
  ASSERT_NE(new_bbs, old_bbs) << "the run must change USER.BBS for the crashes to mean anything";
  std::multiset<std::string> every_user;
  for (const std::string& r : records_in(old_bbs)) every_user.insert(without_mark(r));

  std::mt19937 random(seed);
  std::uniform_int_distribution<long> moment(0, run_us + run_us / 10);
  long left_old = 0, left_new = 0, between_renames = 0, finished = 0, archived_twice = 0,
       taken_back = 0;
  for (long i = 0; i < runs; ++i) {
    const long kill_at = moment(random);
    SCOPED_TRACE(std::string(c.label) + ", killed after " + std::to_string(kill_at) + " us");
    work.lay_out(before);
    ProgramRun crashed = run_program(c.program, c.args, here, {{}, false, kill_at});
    FolderState left = work.state();
    if (!crashed.killed) ++finished;
    const std::string bbs = get(left, "USER.BBS");
    const std::string old = get(left, "USER.OLD");
    bool was_between = false;
    if (bbs == old_bbs) {
      ++left_old;
      // Users archived before the swap are still in USER.BBS too, until the
      // next run takes them back.  A kill
      // in the middle of a write can leave part of a record at the end.
      ASSERT_EQ(old.compare(0, old_old.size(), old_old), 0) << "USER.OLD lost records";
    } else if (bbs == new_bbs) {
      ++left_new;
      EXPECT_EQ(get(left, "USER.BAK"), old_bbs);
      EXPECT_EQ(old, new_old);
    } else {
      ASSERT_EQ(bbs, "<missing>") << "USER.BBS is neither the old nor the new file";
      ++between_renames;
      was_between = true;
      EXPECT_EQ(get(left, "USER.BAK"), old_bbs);
      EXPECT_EQ(get(left, "USER.$$$"), new_bbs);
      EXPECT_EQ(old, new_old);
    }

    // The next run works on what the crash left and ends where an
    // uninterrupted run ends.
    ProgramRun next = run_program(c.program, c.args, here);
    EXPECT_EQ(next.code, 0) << next.out << next.err;
    if (was_between) {
      EXPECT_NE(next.out.find("Completed an interrupted update"), std::string::npos) << next.out;
    }
    if (next.out.find("Took back an interrupted move") != std::string::npos) ++taken_back;
    FolderState end = work.state();
    EXPECT_EQ(get(end, "USER.BBS"), new_bbs);
    // No user lost: each is in USER.BBS or in what this run archived.
    std::vector<std::string> now = records_in(get(end, "USER.BBS"));
    std::vector<std::string> archived = records_after(get(end, "USER.OLD"), old_old.size());
    std::multiset<std::string> present;
    for (const std::string& r : now) present.insert(without_mark(r));
    std::set<std::string> distinct_archived;
    const std::string end_old = get(end, "USER.OLD");
    EXPECT_EQ(end_old.size() % RECORD_SIZE, 0u) << "USER.OLD is out of step with its records";
    for (const std::string& r : archived) {
      EXPECT_TRUE(every_user.count(without_mark(r))) << "USER.OLD holds a record of no user";
      present.insert(without_mark(r));
      distinct_archived.insert(r);
    }
    std::set<std::string> missing;
    for (const std::string& r : every_user) {
      if (!present.count(r)) missing.insert(r);
    }
    EXPECT_TRUE(missing.empty()) << missing.size() << " users lost";
    // The journal of the move takes back users appended before a swap
    // that never came, so none is archived twice.
    if (distinct_archived.size() != archived.size()) ++archived_twice;
    EXPECT_EQ(distinct_archived.size(), archived.size()) << "USER.OLD holds users twice";
    EXPECT_FALSE(end.count("USER.$MV")) << "the journal of the move outlived the next run";
    if (!c.archives) {
      EXPECT_EQ(end_old, old_old);
    }
  }
  std::printf(
      "%s on %d records, a clean run %ld us, %ld kills (seed %u): old file kept %ld, new file in "
      "place %ld, killed between the renames %ld (completed by the next run), finished before the "
      "kill %ld; moves taken back by the next run %ld; archive holding users twice after the next "
      "run %ld\n",
      c.label, RECORDS, run_us, runs, seed, left_old, left_new, between_renames, finished,
      taken_back, archived_twice);
}

INSTANTIATE_TEST_SUITE_P(Table, Crashes, testing::ValuesIn(CASES), case_name_of<CrashCase>);

// The renumbering of the message files.

const int BOARD_USERS = 12000;

// Users whose calls are scattered, so that the sort moves nearly all of
// them; one in eleven marked (purged with -!, sorted last without it); one
// in four with a message file that names its user.
struct Board {
  std::string user_bbs;
  std::map<std::string, std::string> message_files;
  std::string import;  // an export for the import, as IMPORT_NAME
};

const char* const IMPORT_NAME = "reordered.csv";

std::string message_of(const std::string& user) { return "message file of " + user; }

Board renumbering_board() {
  Board board;
  std::vector<UserRecord> users;
  for (int n = 0; n < BOARD_USERS; ++n) {
    users.push_back(numbered_user(n, {.times_called = static_cast<std::uint16_t>(n * 7919 % 3001),
                                      .status = mark_if(n % 11 == 5)}));
    if (n % 4 == 1)
      board.message_files[std::to_string(n) + ".BBS"] = message_of(text_of(users.back().name));
  }
  board.user_bbs = user_file_bytes(users);
  return board;
}

void lay_out_board(const std::string& dir, const Board& board) {
  for (const auto& e : fs::directory_iterator(dir)) fs::remove_all(e.path());
  write_file_bytes(dir + "/USER.BBS", board.user_bbs);
  for (const auto& [name, text] : board.message_files) write_file_bytes(dir + "/" + name, text);
  if (!board.import.empty()) write_file_bytes(dir + "/" + IMPORT_NAME, board.import);
}

// What a run left: the user files, the message files, and the names of
// everything else.
struct Ending {
  std::string bbs, old;
  std::map<std::string, std::string> messages;
  std::set<std::string> others;
  bool operator==(const Ending& o) const {
    return bbs == o.bbs && old == o.old && messages == o.messages;
  }
};

Ending ending_of(const std::string& dir) {
  Ending ending;
  for (const auto& [name, bytes] : folder_state(dir)) {
    if (name == "USER.BBS") {
      ending.bbs = bytes;
    } else if (name == "USER.OLD") {
      ending.old = bytes;
    } else if (is_message_file(name) && name.find(".BBS") != std::string::npos) {
      ending.messages[name] = bytes;
    } else if (name != "USER.BAK" && name != IMPORT_NAME) {
      ending.others.insert(name);
    }
  }
  return ending;
}

// Every message file names the user of its record.
std::string misplaced_files(const Ending& ending) {
  std::vector<std::string> records = records_in(ending.bbs);
  std::string wrong;
  for (const auto& [name, text] : ending.messages) {
    const std::size_t n = static_cast<std::size_t>(std::stol(name));
    const std::string user =
        n < records.size()
            ? text_of(decode_record(reinterpret_cast<const unsigned char*>(records[n].data())).name)
            : std::string("nobody");
    if (text != message_of(user)) wrong += " " + name;
  }
  return wrong;
}

struct RenumberCrashCase {
  const char* label;
  const char* program;
  std::vector<std::string> args;
  // userbbs import of the board's rows as the sort would order them, the
  // marked users left out.  Its next run is another program, which only
  // finishes what a killed run left; an import killed before its swap is
  // then run again.
  bool imports = false;
};

// A run of userbbs that changes no user, after the recovery every run
// begins with.
const std::vector<std::string> SELECTS_NOBODY = {"set", "--name", "nobody of this board",
                                                 "privilege=N"};

// The users of the board in the order of the import: the unmarked ones by
// their calls, as RAV_TESK C+ orders them.
std::vector<std::size_t> import_order() {
  std::vector<std::size_t> order;
  for (int n = 0; n < BOARD_USERS; ++n)
    if (n % 11 != 5) order.push_back(static_cast<std::size_t>(n));
  std::stable_sort(order.begin(), order.end(),
                   [](std::size_t a, std::size_t b) { return a * 7919 % 3001 < b * 7919 % 3001; });
  return order;
}

// What a clean run says once the files have followed their users.
std::string clean_words(const RenumberCrashCase& c, const Board& board) {
  if (!c.imports) return "found " + std::to_string(board.message_files.size()) + " files... done.";
  const std::vector<std::size_t> order = import_order();
  std::size_t renamed = 0, kept = 0;
  for (std::size_t k = 0; k < order.size(); ++k) {
    if (board.message_files.count(std::to_string(order[k]) + ".BBS") == 0) continue;
    ++kept;
    if (order[k] != k) ++renamed;
  }
  return "Message files: " + std::to_string(renamed) + " renamed, " +
         std::to_string(board.message_files.size() - kept) + " deleted.\n";
}

void PrintTo(const RenumberCrashCase& c, std::ostream* os) { *os << c.label; }

// One round, in a forked worker: the kill, the next run (killed as well
// when recovery_kill_at is not negative, then run once more), and what is
// wrong with the result compared with the clean run's.
struct Round {
  long kill_at, recovery_kill_at;
};

struct RoundTally {
  long killed_while_renaming = 0, finished_by_next_run = 0, recovery_killed = 0;
};

std::string run_round(const RenumberCrashCase& c, const Board& board, const Ending& clean,
                      const std::string& dir, const Round& round, RoundTally* tally) {
  std::ostringstream problems;
  const std::string where =
      std::string(c.label) + ", killed after " + std::to_string(round.kill_at) + " us" +
      (round.recovery_kill_at >= 0
           ? ", the next run after " + std::to_string(round.recovery_kill_at) + " us"
           : "");
  lay_out_board(dir, board);
  run_program(c.program, c.args, dir, {{}, false, round.kill_at});
  if (fs::exists(dir + "/USER.$RN")) ++tally->killed_while_renaming;
  const std::vector<std::string>& next_args = c.imports ? SELECTS_NOBODY : c.args;
  if (round.recovery_kill_at >= 0) {
    ProgramRun killed = run_program(c.program, next_args, dir, {{}, false, round.recovery_kill_at});
    if (killed.killed) ++tally->recovery_killed;
  }
  ProgramRun next = run_program(c.program, next_args, dir);
  if (next.out.find("Finished an interrupted renaming") != std::string::npos)
    ++tally->finished_by_next_run;
  if (next.code != 0)
    problems << where << ": the next run ended with " << next.code << ":\n"
             << next.out << next.err << "\n";
  if (c.imports && folder_state(dir).at("USER.BBS") == board.user_bbs) {
    ProgramRun again = run_program(c.program, c.args, dir);
    if (again.code != 0)
      problems << where << ": the import run again ended with " << again.code << ":\n"
               << again.err << "\n";
  }
  const Ending end = ending_of(dir);
  if (!(end == clean)) {
    problems << where << ": the files are not those of an uninterrupted run; misplaced:"
             << misplaced_files(end) << "; " << end.messages.size() << " message files, "
             << clean.messages.size() << " expected\n"
             << next.out << "\n";
  }
  for (const std::string& name : end.others) problems << where << ": " << name << " was left\n";
  return problems.str();
}

class RenumberingCrashes : public testing::TestWithParam<RenumberCrashCase> {};

TEST_P(RenumberingCrashes, LeaveEveryMessageFileWithItsUserAfterTheNextRun) {
  const RenumberCrashCase& c = GetParam();
  const long runs = environment_number("RELIABILITY_CRASH_RUNS", 25);
  const unsigned seed = static_cast<unsigned>(environment_number("RELIABILITY_CRASH_SEED", 1989));
  Board board = renumbering_board();

  ScratchDir work;
  const std::string here = work.path().string();
  if (c.imports) {
    lay_out_board(here, board);
    write_reordered_import(USERBBS_PATH, here, IMPORT_NAME, import_order());
    board.import = folder_state(here).at(IMPORT_NAME);
  }
  long run_us = 0;
  for (int i = 0; i < 2; ++i) {
    lay_out_board(here, board);
    auto start = std::chrono::steady_clock::now();
    ProgramRun clean = run_program(c.program, c.args, here);
    long took = static_cast<long>(std::chrono::duration_cast<std::chrono::microseconds>(
                                      std::chrono::steady_clock::now() - start)
                                      .count());
    ASSERT_EQ(clean.code, 0) << clean.out << clean.err;
    ASSERT_NE(clean.out.find(clean_words(c, board)), std::string::npos) << clean.out;
    if (i == 0 || took < run_us) run_us = took;
  }
  const Ending clean = ending_of(here);
  ASSERT_EQ(misplaced_files(clean), "");
  ASSERT_TRUE(clean.others.empty()) << *clean.others.begin();
  ASSERT_GT(clean.messages.size(), 2000u);

  std::mt19937 random(seed);
  std::uniform_int_distribution<long> moment(0, run_us + run_us / 10);
  std::vector<Round> rounds;
  for (long i = 0; i < runs; ++i) {
    const long kill_at = moment(random);
    const long again = moment(random);
    // The next run finishes the renaming first thing: it is killed early.
    rounds.push_back({kill_at, i % 3 == 2 ? again / 2 : -1});
  }
  // Side by side in workers of their own, each in a folder of its own.
  const int workers = 6;
  std::vector<std::pair<int, int>> children;  // pid, pipe
  for (int w = 0; w < workers; ++w) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ::close(fds[0]);
      std::string report;
      RoundTally tally;
      {
        ScratchDir mine;
        for (std::size_t i = static_cast<std::size_t>(w); i < rounds.size(); i += workers) {
          report += run_round(c, board, clean, mine.path().string(), rounds[i], &tally);
        }
      }
      report = std::to_string(tally.killed_while_renaming) + " " +
               std::to_string(tally.finished_by_next_run) + " " +
               std::to_string(tally.recovery_killed) + "\n" + report;
      for (std::size_t done = 0; done < report.size();) {
        ssize_t n = ::write(fds[1], report.data() + done, report.size() - done);
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
      }
      ::_exit(0);
    }
    ::close(fds[1]);
    children.emplace_back(pid, fds[0]);
  }
  RoundTally total;
  for (auto [pid, fd] : children) {
    std::string report;
    char buf[4096];
    for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;)
      report.append(buf, static_cast<std::size_t>(n));
    ::close(fd);
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a worker died";
    std::istringstream counts(report);
    RoundTally tally;
    counts >> tally.killed_while_renaming >> tally.finished_by_next_run >> tally.recovery_killed;
    total.killed_while_renaming += tally.killed_while_renaming;
    total.finished_by_next_run += tally.finished_by_next_run;
    total.recovery_killed += tally.recovery_killed;
    const std::size_t first_line = report.find('\n');
    const std::string problems = first_line == std::string::npos ? report
                                                                 : report.substr(first_line + 1);
    EXPECT_EQ(problems, "");
  }
  std::printf(
      "%s on %d users with %zu message files, a clean run %ld us, %ld kills (seed %u): killed "
      "while renaming %ld, next run killed too %ld, renaming finished by a later run %ld\n",
      c.label, BOARD_USERS, board.message_files.size(), run_us, runs, seed,
      total.killed_while_renaming, total.recovery_killed, total.finished_by_next_run);
}

const RenumberCrashCase RENUMBER_CASES[] = {
    {"RAV_TESK -b", RAV_TESK_PATH, {"-b"}},
    {"RAV_TESK -b -!", RAV_TESK_PATH, {"-b", "-!"}},
    {"userbbs import", USERBBS_PATH, {"import", IMPORT_NAME}, true},
};

INSTANTIATE_TEST_SUITE_P(Table, RenumberingCrashes, testing::ValuesIn(RENUMBER_CASES),
                         [](const testing::TestParamInfo<RenumberCrashCase>& tested) {
                           if (tested.param.imports) return std::string("Import");
                           return tested.param.args.size() == 1 ? std::string("Keep")
                                                                : std::string("Purge");
                         });

}  // namespace
