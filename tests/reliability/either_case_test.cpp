// SPDX-License-Identifier: MIT
// Boards whose files are spelt in lower case, as a DOS emulator keeps them,
// or in both cases: each program's main path works on the files that are
// there and makes no second file beside one; two spellings of one name are
// refused before anything is touched.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "common/vocabulary.h"
#include "tests/reliability/reliability_support.h"
#include "tests/support/pty_session.h"
#include "tests/support/scratch_dir.h"

namespace {

const long PATIENCE_US = 10'000'000;

// One user of a board: numbered, so that each record is unique.
struct TaggedUser {
  int number = 0;
  std::int16_t privilege = Normal;
  std::string last_call;  // empty: never called
  bool marked = false;
  std::uint16_t times_called = 0;
};

std::string tagged_record(const TaggedUser& u) {
  return bytes_of(numbered_user(u.number, {.times_called = u.times_called,
                                           .privilege = u.privilege,
                                           .last_call = u.last_call,
                                           .status = u.marked ? STATUS_MARK : std::uint16_t{0}}));
}

std::string user_file(const std::vector<TaggedUser>& users) {
  std::string bytes;
  for (const TaggedUser& u : users) bytes += tagged_record(u);
  return bytes;
}

void lay_out(const FolderState& files) {
  for (const auto& [name, bytes] : files) write_file_bytes(name, bytes);
}

std::string get(const FolderState& state, const std::string& name) {
  auto found = state.find(name);
  return found == state.end() ? std::string("<missing>") : found->second;
}

std::vector<std::string> names(const FolderState& state) {
  std::vector<std::string> listed;
  for (const auto& [name, bytes] : state) listed.push_back(name);
  return listed;
}

std::multiset<std::string> users_of(const std::string& bytes) {
  std::multiset<std::string> users;
  for (const std::string& r : records_in(bytes)) users.insert(without_mark(r));
  return users;
}

ProgramRun run_in(const std::string& program, const std::vector<std::string>& args) {
  ProgramRun r = run_program(program, args, std::filesystem::current_path().string(),
                             {{}, false, PATIENCE_US});
  EXPECT_FALSE(r.killed) << program << " hung";
  return r;
}

PtyOptions editor_options() {
  return plain_terminal_options(RAV_KOLM_PATH, std::filesystem::current_path().string());
}

// Two who stay, a Twit long gone, and a Sysop who is never deleted.
std::string four_users() {
  return user_file({{1, Normal, "30 Sep 89", false, 5},
                    {2, Twit, "01 Jan 80", false, 1},
                    {3, Extra, "01 Jan 80", false, 3},
                    {4, Sysop, "", false, 2}});
}

TEST(EitherCase, TheDeleterPurgesALowerCaseBoardIntoItsOwnFiles) {
  ScratchDir dir;
  const std::string archived = user_file({{90, Normal, "01 Jan 87"}});
  lay_out({{"user.bbs", four_users()}, {"user.old", archived}});
  ProgramRun r = run_in(RAV_NIX_PATH, {"-P"});
  EXPECT_EQ(r.code, 0) << r.out;
  const FolderState after = folder_state(dir.path().string());
  EXPECT_EQ(names(after), (std::vector<std::string>{"user.bak", "user.bbs", "user.old"}));
  EXPECT_EQ(get(after, "user.bak"), four_users());
  // Users 1 and 2 (Normal and Twit, last called in the 1980s) went to the
  // archive, after what it held.
  EXPECT_EQ(records_in(get(after, "user.bbs")).size(), 2u);
  const std::string old = get(after, "user.old");
  ASSERT_EQ(old.compare(0, archived.size(), archived), 0);
  EXPECT_EQ(users_of(get(after, "user.bbs") + old.substr(archived.size())), users_of(four_users()));
}

// -s0 C+ puts users 2, 4 and 3 (1, 2 and 3 calls) in front of user 1 (5
// calls); user 3 is marked and goes to the archive, user 2 moves from
// record 1 to 0, user 1 from record 0 to 2.
TEST(EitherCase, TheSorterRenumbersEachMessageFileInItsOwnCase) {
  struct Case {
    const char* what;
    FolderState before;
    std::vector<std::string> names_after;
    FolderState messages_after;
  };
  const std::string users = user_file({{1, Normal, "", false, 5},
                                       {2, Normal, "", false, 1},
                                       {3, Normal, "", true, 3},
                                       {4, Normal, "", false, 2}});
  const Case cases[] = {
      {"a lower-case board",
       {{"user.bbs", users}, {"0.bbs", "m1"}, {"1.bbs", "m2"}, {"2.bbs", "m3"}},
       {"0.bbs", "2.bbs", "user.bak", "user.bbs", "user.old"},
       {{"0.bbs", "m2"}, {"2.bbs", "m1"}}},
      {"a mixed board",
       {{"USER.BBS", users}, {"user.old", ""}, {"0.BBS", "m1"}, {"1.bbs", "m2"}},
       {"0.bbs", "2.BBS", "USER.BAK", "USER.BBS", "user.old"},
       {{"0.bbs", "m2"}, {"2.BBS", "m1"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    lay_out(c.before);
    ProgramRun r = run_in(RAV_TESK_PATH, {"-s0", "-b", "-!", "C+"});
    EXPECT_EQ(r.code, 0) << r.out;
    const FolderState after = folder_state(dir.path().string());
    EXPECT_EQ(names(after), c.names_after);
    for (const auto& [name, bytes] : c.messages_after) EXPECT_EQ(get(after, name), bytes) << name;
    const std::string bbs = get(after, "user.bbs") + get(after, "USER.BBS");
    EXPECT_EQ(records_in(bbs).size(), 3u);
    EXPECT_EQ(records_in(get(after, "user.old")).size(), 1u);
  }
}

// A crash between the two renames of a swap, in lower case: the next run
// completes it under the board's own names.
TEST(EitherCase, AnInterruptedSwapInLowerCaseIsCompletedInLowerCase) {
  ScratchDir dir;
  const std::string sorted = user_file({{2, Normal, "", false, 1}, {1, Normal, "", false, 5}});
  write_file_bytes("user.$$$", sorted);
  write_file_bytes("user.bak", user_file({{1, Normal, "", false, 5}, {2, Normal, "", false, 1}}));
  ProgramRun r = run_in(RAV_TESK_PATH, {"-s0", "C+"});
  EXPECT_EQ(r.code, 0) << r.out;
  EXPECT_NE(r.out.find("Completed an interrupted update: USER.$$$ is now USER.BBS"),
            std::string::npos)
      << r.out;
  const FolderState after = folder_state(dir.path().string());
  EXPECT_EQ(names(after), (std::vector<std::string>{"user.bak", "user.bbs"}));
  EXPECT_EQ(get(after, "user.bbs"), sorted);
}

// Every program, on a folder that holds one name in two spellings, says so
// in one line and leaves every file as it was.
TEST(EitherCase, TwoSpellingsOfOneNameAreRefusedByEveryProgram) {
  struct Case {
    const char* program;
    std::vector<std::string> args;
    FolderState files;
    const char* line;
    int code;
  };
  const std::string users = four_users();
  const char* const BBS_TWICE =
      "USER.BBS and user.bbs are here side by side, one file to DOS; keep only one of them.\n";
  // clang-format off
  const Case cases[] = {
      {RAV_NIX_PATH, {"-P"}, {{"USER.BBS", users}, {"user.bbs", users}}, BBS_TWICE, 2},
      {RAV_NIX_PATH, {"-N"}, {{"USER.BBS", users}, {"user.bbs", users}}, BBS_TWICE, 2},
      {RAV_TESK_PATH, {"-b", "-!"}, {{"USER.BBS", users}, {"user.bbs", users}}, BBS_TWICE, 2},
      {RAV_TESK_PATH, {}, {{"user.bbs", users}, {"USER.BAK", ""}, {"user.bak", ""}},
       "USER.BAK and user.bak are here side by side, one file to DOS; keep only one of them.\n", 2},
      {RAV_KOLM_PATH, {}, {{"USER.BBS", users}, {"user.bbs", users}}, BBS_TWICE, 1},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.program) + " " + (c.args.empty() ? "" : c.args[0]));
    ScratchDir dir;
    lay_out(c.files);
    const FolderState before = folder_state(dir.path().string());
    if (c.program == std::string(RAV_KOLM_PATH)) {
      PtySession editor;
      ASSERT_TRUE(editor.start(editor_options())) << editor.error();
      std::optional<int> code = editor.wait_exit();
      ASSERT_TRUE(code.has_value()) << editor.output();
      EXPECT_EQ(*code, c.code);
      std::string line = c.line;
      line.insert(line.size() - 1, "\r");
      EXPECT_NE(editor.output().find(line), std::string::npos) << editor.output();
    } else {
      ProgramRun r = run_in(c.program, c.args);
      EXPECT_EQ(r.code, c.code);
      EXPECT_TRUE(r.out.ends_with(c.line)) << r.out;
    }
    EXPECT_EQ(folder_state(dir.path().string()), before);
  }
}

// Without a listing of the folder the spellings cannot be chosen: the
// batch programs stop before they touch a file.
TEST(EitherCase, AFolderThatCannotBeListedStopsTheRunBeforeAnyFileIsTouched) {
  for (const char* program : {RAV_NIX_PATH, RAV_TESK_PATH}) {
    SCOPED_TRACE(program);
    ScratchDir dir;
    lay_out({{"user.bbs", four_users()}, {"user.bak", ""}, {"user.$$$", ""}});
    const FolderState before = folder_state(dir.path().string());
    ProgramRun r = run_program(program, {}, dir.path().string(),
                               {{"USERBBS_FAIL_OP=list", "USERBBS_FAIL_AT=1"}, false, PATIENCE_US});
    EXPECT_EQ(r.code, 2);
    EXPECT_TRUE(r.out.ends_with("Error: cannot list .: Input/output error.\n")) << r.out;
    EXPECT_EQ(folder_state(dir.path().string()), before);
  }
}

// The editor on a lower-case board: a change written back, a purge and a
// transfer back, all in user.bbs and user.old, and the lock keeps the
// deleter out meanwhile.
TEST(EitherCase, TheEditorEditsPurgesAndTransfersOnALowerCaseBoard) {
  ScratchDir dir;
  const std::vector<TaggedUser> users = {{1, Normal, "", false, 5},
                                         {2, Normal, "", false, 3},
                                         {3, Normal, "", false, 7}};
  write_file_bytes("user.bbs", user_file(users));
  PtySession editor;
  ASSERT_TRUE(editor.start(editor_options())) << editor.error();
  auto key = [&](const char* wait, const char* keys) {
    ASSERT_TRUE(editor.wait_for(wait)) << editor.output();
    editor.send(keys);
  };
  key("Command? ", "X");  // the expanded screen, where $ sets the credit
  key("Command? ", "$");
  key("User's credit ($$$.cc): ", "5");
  key("5", "\r");
  key("Command? ", "+");  // written back on the way to record 1
  key("Command? ", "D");
  key("Command? ", "!");
  ASSERT_TRUE(editor.wait_for("Purged 1 record.")) << editor.output();
  ASSERT_TRUE(editor.wait_for("Command? ")) << editor.output();
  ProgramRun deleter = run_in(RAV_NIX_PATH, {});
  EXPECT_EQ(deleter.code, 2);
  EXPECT_NE(deleter.out.find("USER.BBS is in use by another program"), std::string::npos)
      << deleter.out;
  editor.send("M");
  key("Menu command? ", "O");
  key("Command? ", "S");
  key("Command? ", "T");
  ASSERT_TRUE(editor.wait_for("Transferred 1 record")) << editor.output();
  key("Command? ", "Q");
  std::optional<int> code = editor.wait_exit();
  ASSERT_TRUE(code.has_value()) << editor.output();
  EXPECT_EQ(*code, 0) << editor.output();

  const FolderState after = folder_state(dir.path().string());
  EXPECT_EQ(names(after), (std::vector<std::string>{"user.bak", "user.bbs", "user.old"}));
  std::string first = tagged_record(users[0]);
  first[176] = static_cast<char>(0xF4);  // $5.00: 500 cents, little-endian
  first[177] = 0x01;
  EXPECT_EQ(get(after, "user.bbs"), first + tagged_record(users[2]) + tagged_record(users[1]));
  EXPECT_EQ(get(after, "user.old"), "");
}

}  // namespace
