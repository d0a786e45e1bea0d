// SPDX-License-Identifier: MIT
// One program at a time on a folder's user files, and the completion of a
// swap that a crash stopped between its two renames.
#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>

#include "common/guard.h"
#include "tests/reliability/reliability_support.h"
#include "tests/support/pty_session.h"
#include "tests/support/scratch_dir.h"

namespace fs = std::filesystem;

namespace {

const std::string COMPLETED =
    "Completed an interrupted update: USER.$$$ is now USER.BBS; the previous file is USER.BAK.\n";

struct ProgramCase {
  const char* label;
  const char* program;
  std::vector<std::string> args;
  // userbbs import of import.csv, an export of the users the recovery
  // leaves: what it then says, where the others say "File has N entries.".
  bool imports = false;
};

void PrintTo(const ProgramCase& c, std::ostream* os) { *os << c.label; }

const ProgramCase BATCH_RUNS[] = {
    {"RAV_NIX", RAV_NIX_PATH, {}},
    {"RAV_NIX -P", RAV_NIX_PATH, {"-P"}},
    {"RAV_NIX -N", RAV_NIX_PATH, {"-N"}},
    {"RAV_TESK", RAV_TESK_PATH, {}},
    {"RAV_TESK -! -b", RAV_TESK_PATH, {"-!", "-b"}},
};

// Old Twits to delete, marked users to purge, and calls out of order, so
// that every program has work; the Extra users are never deleted.
std::string busy_user_file(int count) {
  std::vector<UserRecord> users;
  for (int n = 0; n < count; ++n) {
    users.push_back(numbered_user(n, {.times_called = static_cast<std::uint16_t>(n * 37 % 101),
                                      .privilege = static_cast<std::int16_t>(n % 3 == 0 ? -2 : 6),
                                      .last_call = n % 3 == 0 ? "01 Jan 89" : "",
                                      .status = mark_if(n % 5 == 1)}));
  }
  return user_file_bytes(users);
}

// What a crash between the renames of the swap leaves: USER.$$$ written,
// then USER.BBS renamed to USER.BAK.
void lay_out_interrupted_swap(const std::string& dir, const std::string& old_file,
                              const std::string& new_file) {
  write_file_bytes(dir + "/USER.$$$", new_file);
  write_file_bytes(dir + "/USER.BBS", old_file);
  fs::rename(dir + "/USER.BBS", dir + "/USER.BAK");
}

std::multiset<std::string> users_of(const std::string& bytes) {
  std::multiset<std::string> users;
  for (const std::string& r : records_in(bytes)) users.insert(without_mark(r));
  return users;
}

// One program case in a scratch folder of its own.
class ProgramInFolder : public testing::TestWithParam<ProgramCase> {
 protected:
  const ProgramCase& c = GetParam();
  ScratchDir dir;
  const std::string d = dir.path().string();
};

class InUse : public ProgramInFolder {};

TEST_P(InUse, AProgramThatFindsTheLockHeldTouchesNothing) {
  write_file_bytes(d + "/USER.BBS", busy_user_file(40));
  write_file_bytes(d + "/USER.OLD", busy_user_file(2));
  write_file_bytes(d + "/3.BBS", "message");
  for (bool half_swapped : {false, true}) {
    SCOPED_TRACE(half_swapped ? "USER.BBS half swapped" : "USER.BBS in place");
    // The swap another program is in the middle of is its own to finish.
    if (half_swapped) lay_out_interrupted_swap(d, busy_user_file(40), busy_user_file(30));
    DirectoryLock other_program;
    ASSERT_EQ(other_program.acquire(d, nullptr), DirectoryLock::Result::Locked);
    FolderState before = folder_state(d);
    ProgramRun r = run_program(c.program, c.args, d);
    EXPECT_EQ(r.code, 2);
    EXPECT_NE(r.out.find(FILES_IN_USE_MESSAGE), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("File has"), std::string::npos) << r.out;
    EXPECT_EQ(folder_state(d), before);
  }
}

INSTANTIATE_TEST_SUITE_P(Table, InUse, testing::ValuesIn(BATCH_RUNS), case_name_of<ProgramCase>);

// Every batch program, started while someone else holds the lock, says
// the files are in use and changes none of them.
void expect_every_batch_run_refused(const std::string& d) {
  const FolderState during = folder_state(d);
  for (const ProgramCase& other : BATCH_RUNS) {
    ProgramRun r = run_program(other.program, other.args, d);
    EXPECT_EQ(r.code, 2) << other.label;
    EXPECT_NE(r.out.find(FILES_IN_USE_MESSAGE), std::string::npos) << other.label << r.out;
  }
  EXPECT_EQ(folder_state(d), during);
}

// A program stopped in the middle of its work (its output pipe is full)
// holds the lock; the others find the files in use meanwhile, and it
// finishes its run once it can go on.
TEST(Lock, IsHeldForTheWholeRun) {
  const ProgramCase holders[] = {{"RAV_NIX -P", RAV_NIX_PATH, {"-P"}},
                                 {"RAV_TESK -!", RAV_TESK_PATH, {"-!"}}};
  for (const ProgramCase& holder : holders) {
    SCOPED_TRACE(holder.label);
    ScratchDir dir;
    const std::string d = dir.path().string();
    write_file_bytes(d + "/USER.BBS", busy_user_file(300));
    // Room for the banner, which comes before the lock, and no more.
    BlockedRun running(holder.program, holder.args, d, 80);
    ASSERT_TRUE(wait_for_folder_lock(running.pid(), d, 5000))
        << "pid " << running.pid() << "\n"
        << std::ifstream("/proc/locks").rdbuf();
    // Its own work stands still from here on.
    ASSERT_TRUE(wait_until_blocked_in_write(running.pid(), 10000));
    expect_every_batch_run_refused(d);
    ProgramRun finished = running.finish();
    EXPECT_EQ(finished.code, 0) << finished.out;
    EXPECT_FALSE(holds_folder_lock(running.pid(), d));
  }
}

// The editor holds the lock for as long as it runs: a nightly RAV_NIX that
// starts meanwhile leaves the files alone.
TEST(Lock, IsHeldByTheEditorForItsWholeSession) {
  ScratchDir dir;
  const std::string d = dir.path().string();
  write_file_bytes(d + "/USER.BBS", busy_user_file(30));
  PtySession editor;
  ASSERT_TRUE(editor.start(plain_terminal_options(RAV_KOLM_PATH, d))) << editor.error();
  ASSERT_TRUE(editor.wait_for("Command? ")) << editor.output();
  expect_every_batch_run_refused(d);
  editor.send("q");
  std::optional<int> code = editor.wait_exit();
  ASSERT_TRUE(code.has_value());
  EXPECT_EQ(*code, 0);
  EXPECT_EQ(run_program(RAV_NIX_PATH, {}, d).code, 0);
}

// Many programs started at once on one folder: each either does its whole
// work or finds the files in use, and every user ends up exactly once in
// USER.BBS or in what the runs archived.
TEST(Lock, ProgramsStartedTogetherNeverMixTheirWork) {
  ScratchDir dir;
  ScratchDir logs;
  const std::string d = dir.path().string();
  const std::string original = busy_user_file(3000);
  write_file_bytes(d + "/USER.BBS", original);
  const ProgramCase mix[] = {{"RAV_NIX -P", RAV_NIX_PATH, {"-P"}},
                             {"RAV_TESK -!", RAV_TESK_PATH, {"-!"}},
                             {"RAV_TESK C+", RAV_TESK_PATH, {"C+"}},
                             {"RAV_NIX -R", RAV_NIX_PATH, {"-R"}}};
  long done = 0, in_use = 0;
  for (int round = 0; round < 10; ++round) {
    std::vector<int> pids;
    std::vector<std::string> outputs;
    for (int k = 0; k < 8; ++k) {
      const ProgramCase& c = mix[(k + round) % 4];
      outputs.push_back(logs.path().string() + "/run" + std::to_string(k));
      pids.push_back(spawn_program(c.program, c.args, d, outputs.back()));
    }
    for (std::size_t k = 0; k < pids.size(); ++k) {
      int code = wait_program(pids[k]);
      std::ifstream in(outputs[k]);
      std::string said((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      if (code == 2) {
        EXPECT_NE(said.find(FILES_IN_USE_MESSAGE), std::string::npos) << said;
        ++in_use;
      } else {
        EXPECT_EQ(code, 0) << mix[(k + round) % 4].label << ": " << said;
        ++done;
      }
    }
    FolderState now = folder_state(d);
    EXPECT_FALSE(now.count("USER.$$$"));
    std::string all = now["USER.BBS"] + (now.count("USER.OLD") ? now["USER.OLD"] : "");
    EXPECT_EQ(all.size() % RECORD_SIZE, 0u);
    EXPECT_EQ(users_of(all), users_of(original)) << "round " << round;
  }
  EXPECT_GT(done, 0);
  std::printf("%ld runs started eight at a time: %ld did their work, %ld found the files in use\n",
              done + in_use, done, in_use);
}

class Recovers : public ProgramInFolder {};

// Killed between the renames: the next program completes the swap, says
// so, and works on the new file.
const char* const IMPORT_OF_THE_SAME =
    "No changes.\nUSER.BBS already holds these users; nothing was written.\n";

TEST_P(Recovers, TheSwapACrashInterrupted) {
  const std::string old_file = busy_user_file(40), new_file = busy_user_file(25);
  if (c.imports) write_import(USERBBS_PATH, d, "import.csv", new_file);
  lay_out_interrupted_swap(d, old_file, new_file);
  ProgramRun r = run_program(c.program, c.args, d);
  EXPECT_EQ(r.code, 0) << r.out;
  EXPECT_NE(r.out.find(COMPLETED), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(c.imports ? IMPORT_OF_THE_SAME : "File has 25 entries."), std::string::npos)
      << r.out;
  FolderState after = folder_state(d);
  EXPECT_FALSE(after.count("USER.$$$"));
  std::string all = after["USER.BBS"] + (after.count("USER.OLD") ? after["USER.OLD"] : "");
  EXPECT_EQ(users_of(all), users_of(new_file));
}

// The editor's transfer killed between its renames: USER.OLD set aside as
// USER.O$$, its successor finished in USER.$$$.
TEST_P(Recovers, TheTransferACrashInterrupted) {
  const std::string users = busy_user_file(30),
                    new_archive = user_file_bytes({numbered_user(700, {.privilege = 6}),
                                                   numbered_user(701, {.privilege = 6})});
  write_file_bytes(d + "/USER.BBS", users);
  if (c.imports) write_import(USERBBS_PATH, d, "import.csv", users);
  write_file_bytes(d + "/USER.$$$", new_archive);
  write_file_bytes(d + "/USER.OLD",
                   new_archive + user_file_bytes({numbered_user(702, {.privilege = 6})}));
  fs::rename(d + "/USER.OLD", d + "/USER.O$$");
  ProgramRun r = run_program(c.program, c.args, d);
  EXPECT_EQ(r.code, 0) << r.out;
  EXPECT_NE(r.out.find("Completed an interrupted update: USER.$$$ is now USER.OLD.\n"),
            std::string::npos)
      << r.out;
  FolderState after = folder_state(d);
  EXPECT_FALSE(after.count("USER.$$$"));
  EXPECT_FALSE(after.count("USER.O$$"));
  EXPECT_EQ(after["USER.OLD"].compare(0, new_archive.size(), new_archive), 0);
  EXPECT_EQ(users_of(after["USER.BBS"] + after["USER.OLD"]), users_of(users + new_archive));
}

const ProgramCase RECOVERING_RUNS[] = {
    {"RAV_NIX", RAV_NIX_PATH, {}},
    {"RAV_NIX -P", RAV_NIX_PATH, {"-P"}},
    {"RAV_TESK", RAV_TESK_PATH, {}},
    {"RAV_TESK -! -b", RAV_TESK_PATH, {"-!", "-b"}},
    {"userbbs import", USERBBS_PATH, {"import", "import.csv"}, true},
};
INSTANTIATE_TEST_SUITE_P(Table, Recovers, testing::ValuesIn(RECOVERING_RUNS),
                         case_name_of<ProgramCase>);

// A dry run promises to change no file, so it only says what a real run
// would complete first.
TEST(Recovery, DryRunLeavesAnInterruptedSwapAsItIs) {
  ScratchDir dir;
  const std::string d = dir.path().string();
  lay_out_interrupted_swap(d, busy_user_file(40), busy_user_file(25));
  const FolderState before = folder_state(d);
  ProgramRun r = run_program(RAV_NIX_PATH, {"-N"}, d);
  EXPECT_EQ(r.code, 2) << r.out;
  EXPECT_NE(r.out.find("a run without -N completes it first"), std::string::npos) << r.out;
  EXPECT_EQ(folder_state(d), before);
}

TEST(Recovery, DryRunLeavesAnInterruptedMoveOrRenamingAsItIs) {
  const std::pair<const char*, const char*> journals[] = {
      {"USER.$MV", "a run without -N first takes it back or finishes it"},
      {"USER.$RN", "a run without -N finishes it first"},
  };
  for (const auto& [journal, said] : journals) {
    SCOPED_TRACE(journal);
    ScratchDir dir;
    const std::string d = dir.path().string();
    write_file_bytes(d + "/USER.BBS", busy_user_file(40));
    write_file_bytes(d + "/USER.OLD", busy_user_file(3));
    write_file_bytes(d + "/" + journal, "move\nreceiver USER.OLD\n");
    const FolderState before = folder_state(d);
    ProgramRun r = run_program(RAV_NIX_PATH, {"-N"}, d);
    EXPECT_EQ(r.code, 2) << r.out;
    EXPECT_NE(r.out.find(said), std::string::npos) << r.out;
    EXPECT_EQ(folder_state(d), before);
  }
}

struct NotASwapCase {
  const char* label;
  std::function<void(const std::string& dir)> lay_out;
  std::vector<std::string> env;
  const char* said;
};

// States that only look like an interrupted swap are left alone, and a
// swap that cannot be completed is reported; either way no file changes.
TEST(Recovery, LeavesWhatIsNotAnInterruptedSwapAlone) {
  const std::string old_file = busy_user_file(40), new_file = busy_user_file(25);
  // clang-format off
  const NotASwapCase cases[] = {
      {"USER.$$$ written after USER.BAK got its name",
       [&](const std::string& d) {
         lay_out_interrupted_swap(d, old_file, new_file);
         fs::last_write_time(d + "/USER.$$$",
                             fs::file_time_type::clock::now() + std::chrono::hours(1));
       },
       {}, "Cannot open file USER.BBS!\n"},
      {"USER.$$$ ends in part of a record",
       [&](const std::string& d) { lay_out_interrupted_swap(d, old_file, new_file + "xyz"); }, {},
       "Cannot open file USER.BBS!\n"},
      {"USER.$$$ is a folder",
       [&](const std::string& d) {
         write_file_bytes(d + "/USER.BAK", old_file);
         fs::create_directory(d + "/USER.$$$");
       },
       {}, "Cannot open file USER.BBS!\n"},
      {"no USER.BAK",
       [&](const std::string& d) { write_file_bytes(d + "/USER.$$$", new_file); }, {},
       "Cannot open file USER.BBS!\n"},
      {"the completing rename fails",
       [&](const std::string& d) { lay_out_interrupted_swap(d, old_file, new_file); },
       {"USERBBS_FAIL_OP=rename", "USERBBS_FAIL_AT=1"},
       "USER.BBS is missing after an interrupted update, and USER.$$$ could not take its place"},
  };
  // clang-format on
  for (const NotASwapCase& c : cases) {
    for (const char* program : {RAV_NIX_PATH, RAV_TESK_PATH}) {
      SCOPED_TRACE(std::string(c.label) + ", " + program);
      ScratchDir dir;
      const std::string d = dir.path().string();
      c.lay_out(d);
      FolderState before = folder_state(d);
      ProgramRun r = run_program(program, {}, d, {c.env, false, -1});
      EXPECT_EQ(r.code, 2);
      EXPECT_NE(r.out.find(c.said), std::string::npos) << r.out;
      EXPECT_EQ(r.out.find("Completed"), std::string::npos) << r.out;
      EXPECT_EQ(folder_state(d), before);
    }
  }
}

}  // namespace
