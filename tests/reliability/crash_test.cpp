// SPDX-License-Identifier: MIT
// RAV_NIX and RAV_TESK killed with SIGKILL at random moments of runs on a
// large generated user file.  Afterwards USER.BBS is the whole old file or
// the whole new one (or, killed between the two renames of the swap, the
// next program completes the swap), and the next run ends where an
// uninterrupted run would have, with no user in both files.
//
// The same runs on a board whose files are spelt in lower case, as a DOS
// emulator keeps them, end the same way under the lower-case names.
//
// RELIABILITY_CRASH_RUNS sets the kills per program and option (default
// 25), RELIABILITY_CRASH_SEED the random seed.
#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <set>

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
  bool archives;  // moves users into USER.OLD
  bool lower_case = false;  // the board's files are spelt user.bbs, user.old ...
};

void PrintTo(const CrashCase& c, std::ostream* os) { *os << c.label; }

const CrashCase CASES[] = {
    {"RAV_NIX", RAV_NIX_PATH, {}, false},
    {"RAV_NIX -P", RAV_NIX_PATH, {"-P"}, true},
    {"RAV_TESK", RAV_TESK_PATH, {}, false},
    {"RAV_TESK -!", RAV_TESK_PATH, {"-!"}, true},
    {"RAV_NIX -P in lower case", RAV_NIX_PATH, {"-P"}, true, true},
    {"RAV_TESK -! in lower case", RAV_TESK_PATH, {"-!"}, true, true},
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
  ProgramRun made = run_program(MKUSERS_PATH, {"-s", "7", "-o", "USER.BBS", std::to_string(RECORDS)},
                                here);
  ASSERT_EQ(made.code, 0) << made.err;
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

INSTANTIATE_TEST_SUITE_P(Table, Crashes, testing::ValuesIn(CASES),
                         [](const testing::TestParamInfo<CrashCase>& tested) {
                           std::string name;
                           for (const char* p = tested.param.label; *p; ++p) {
                             if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
                             if (*p == '!') name += "Purge";
                           }
                           return name;
                         });

}  // namespace
