// SPDX-License-Identifier: MIT
// Who may read the user base after a program has rewritten it.  The records
// hold every password in the clear: a rewrite keeps the permissions of the
// file it replaces, a new archive takes those of the user file, and what a
// program leaves half-written is readable by its owner only.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cctype>
#include <filesystem>
#include <string>
#include <vector>

#include "common/vocabulary.h"
#include "tests/reliability/reliability_support.h"
#include "tests/support/program_run.h"
#include "tests/support/pty_session.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/user_records.h"

namespace {


struct PermissionCase {
  const char* label;
  const char* program;
  std::vector<std::string> args;
  bool archive_made;     // the run creates USER.OLD
  bool imports = false;  // imports.csv leaves the Twit out: he goes to USER.OLD
};

void PrintTo(const PermissionCase& c, std::ostream* os) { *os << c.label; }

class Permissions : public testing::TestWithParam<PermissionCase> {};

TEST_P(Permissions, StayAsTheSysopSetThem) {
  const PermissionCase& c = GetParam();
  for (mode_t before : {mode_t{0600}, mode_t{0640}, mode_t{0664}}) {
    SCOPED_TRACE(std::to_string(before));
    ScratchDir dir;
    write_file_bytes("USER.BBS", two_users());
    ASSERT_EQ(::chmod("USER.BBS", before), 0);
    if (c.imports) write_import(USERBBS_PATH, dir.path().string(), "imports.csv", two_users(), {0});
    ProgramRun r = run_program(c.program, c.args, dir.path().string());
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_NE(read_file_bytes("USER.BBS"), two_users()) << "the run must rewrite USER.BBS";
    EXPECT_EQ(mode_of("USER.BBS"), before);
    EXPECT_EQ(mode_of("USER.BAK"), before);
    if (c.archive_made) {
      EXPECT_EQ(mode_of("USER.OLD"), before);
    }
  }
}

const PermissionCase CASES[] = {
    {"RAV_NIX", RAV_NIX_PATH, {"T14"}, false},
    {"RAV_NIX -P", RAV_NIX_PATH, {"-P", "T14"}, true},
    {"RAV_TESK", RAV_TESK_PATH, {"-s0", "C-"}, false},
    {"RAV_TESK -!", RAV_TESK_PATH, {"-s0", "-!", "C-"}, true},
    {"userbbs import", USERBBS_PATH, {"import", "imports.csv"}, true, true},
};

INSTANTIATE_TEST_SUITE_P(Table, Permissions, testing::ValuesIn(CASES),
                         case_name_of<PermissionCase>);

// An existing archive that others may write beyond what they may write of
// USER.BBS is not given the purged users, passwords and all; one as open
// as USER.BBS is, as a new archive is made, takes them.
TEST(Permissions, AnArchiveOpenerThanTheUserFileIsRefused) {
  struct Case {
    mode_t bbs, old;
    bool appended;
  };
  const Case cases[] = {{0600, 0600, true},  {0640, 0640, true},  {0664, 0664, true},
                        {0600, 0666, false}, {0640, 0660, false}, {0664, 0666, false}};
  const PermissionCase purges[] = {CASES[1], CASES[3]};
  for (const PermissionCase& purge : purges) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(purge.label) + " " + std::to_string(c.bbs) + " " +
                   std::to_string(c.old));
      ScratchDir dir;
      write_file_bytes("USER.BBS", two_users());
      write_file_bytes("USER.OLD", "");
      ASSERT_EQ(::chmod("USER.BBS", c.bbs), 0);
      ASSERT_EQ(::chmod("USER.OLD", c.old), 0);
      ProgramRun r = run_program(purge.program, purge.args, dir.path().string());
      EXPECT_EQ(r.code, c.appended ? 0 : 3) << r.out;
      EXPECT_EQ(read_file_bytes("USER.OLD").empty(), !c.appended);
      if (!c.appended) {
        EXPECT_NE(r.out.find("USER.OLD can be written by accounts that cannot write USER.BBS"),
                  std::string::npos)
            << r.out;
        EXPECT_EQ(read_file_bytes("USER.BBS"), two_users());
      }
    }
  }
}

// The editor's purge rewrites USER.BBS and makes USER.OLD; its transfer
// rewrites USER.OLD.
TEST(Permissions, TheEditorsPurgeAndTransferKeepThem) {
  ScratchDir dir;
  write_file_bytes("USER.BBS", two_users());
  ASSERT_EQ(::chmod("USER.BBS", 0640), 0);
  PtySession editor;
  ASSERT_TRUE(editor.start(plain_terminal_options(RAV_KOLM_PATH, dir.path().string())))
      << editor.error();
  auto key = [&](const char* wait, const char* keys) {
    ASSERT_TRUE(editor.wait_for(wait)) << editor.output();
    editor.send(keys);
  };
  key("Command? ", "!");
  ASSERT_TRUE(editor.wait_for("Purged 1 record.")) << editor.output();
  EXPECT_EQ(mode_of("USER.BBS"), 0640u);
  EXPECT_EQ(mode_of("USER.OLD"), 0640u);
  ASSERT_EQ(::chmod("USER.OLD", 0600), 0);
  key("Command? ", "M");
  key("Menu command? ", "O");
  key("Command? ", "S");
  key("Command? ", "T");
  ASSERT_TRUE(editor.wait_for("Transferred 1 record")) << editor.output();
  key("Command? ", "Q");
  std::optional<int> code = editor.wait_exit();
  ASSERT_TRUE(code.has_value()) << editor.output();
  EXPECT_EQ(*code, 0) << editor.output();
  EXPECT_EQ(mode_of("USER.OLD"), 0600u);
  EXPECT_EQ(mode_of("USER.BBS"), 0640u);
}

}  // namespace
