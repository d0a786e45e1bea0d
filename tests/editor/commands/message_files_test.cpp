// SPDX-License-Identifier: MIT
// The #.BBS commands: the external editor and the deletion.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "editor/commands/commands.h"
#include "tests/editor/commands/command_session.h"
#include "tests/support/fault_plan.h"

namespace {

// Runs the / and @ commands against files on disk, mostly by feeding a CommandSession a string of
// keys, and checks the outcome. The user file and any message files are written first, then open()
// is called, then run() plays the keys up to Q. A fake shell records the command lines instead of
// starting programs, so a test can compare what would have been launched, what was shown and what
// the files now hold. Names and fault plans set for one test live outside its session and are put
// back before the checks.
bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

TEST(MessageFiles, ExternalEditorEditsTheRecordsFile) {
  CommandSession s;
  std::vector<UserRecord> users = sample_users(3);
  write_users(USER_BBS, users);
  s.ed.editor_given = true;
  s.ed.editor_command = "myed -w";
  // The stand-in editor writes the file it was given, as a real one would.
  s.fake.shell.action = [](const std::string& line) {
    // The file name is whatever follows the last space: in "myed -w 1.BBS" that space is at index
    // 7, so the text from index 8, "1.BBS", is the file written.
    write_file_bytes(line.substr(line.rfind(' ') + 1), "written by " + line + "\n");
    return 0;
  };
  ASSERT_TRUE(s.open());
  ASSERT_TRUE(s.run("+/Q"));
  // Comparing the whole vector proves a single launch, with the file name placed after the
  // command's own options. The number is that of the current record, which + moved from 0 to 1.
  ASSERT_EQ(s.fake.shell.commands, std::vector<std::string>{"myed -w 1.BBS"});
  EXPECT_EQ(read_file_bytes("1.BBS"), "written by myed -w 1.BBS\n");
  EXPECT_TRUE(contains(s.shown(), "Editing 1.BBS.\r\n"));
  EXPECT_TRUE(file_holds(USER_BBS, users));
}

TEST(MessageFiles, NoEditorNamed) {
  CommandSession s;
  write_users(USER_BBS, sample_users(1));
  ASSERT_TRUE(s.open());
  ASSERT_TRUE(s.run("/Q"));
  EXPECT_TRUE(s.fake.shell.commands.empty());
  EXPECT_TRUE(contains(s.shown(), "Editor must be specified on the command line.\r\n"));
  // The refusal shown above contains "Editor" but not "Editing", so this cannot match it by
  // accident.
  EXPECT_FALSE(contains(s.shown(), "Editing"));
}

TEST(MessageFiles, ExternalEditorRedrawsTheForm) {
  // The command is called directly, so form_drawn can be read before another prompt has a chance
  // to draw the form again.
  FakeEditor fake;
  fake.ed.editor_given = true;
  fake.ed.full_screen = true;
  fake.ed.form_drawn = true;
  fake.ed.current_index = 12;
  EXPECT_EQ(edit_message_file(fake.ed), CommandEnd::Return);
  // No editor_command is set here, so the expected line begins with the space that joins command
  // and file name.
  EXPECT_EQ(fake.shell.commands, std::vector<std::string>{" 12.BBS"});
  EXPECT_FALSE(fake.ed.form_drawn);
}

TEST(MessageFiles, DeleteAfterConfirmation) {
  // The answer is typed after @, and remains tells whether 0.BBS should exist at the end; it is
  // false both after a deletion and when there was no file. The "xN" row shows that a key other
  // than y or n is passed over until a real answer comes.
  struct Case {
    bool present;
    const char* answer;
    bool delete_fails;
    bool remains;
    const char* shown;
  };
  const Case cases[] = {
      {true, "n", false, true, "Delete 0.BBS. Are you sure [y/n]? \r\nCommand? "},
      {true, "xN", false, true, "Delete 0.BBS. Are you sure [y/n]? \r\nCommand? "},
      {true, "y", false, false, "Delete 0.BBS. Are you sure [y/n]? \r\n0.BBS deleted.Command? "},
      {true, "Y", true, true,
       "Delete 0.BBS. Are you sure [y/n]? \r\nCannot delete 0.BBS.\r\nError: cannot delete 0.BBS: Input/output error.\r\n"
       "Command? "},
      {false, "", false, false, "File 0.BBS not found.Command? "},
  };
  for (const Case& c : cases) {
    CommandSession s;
    write_users(USER_BBS, sample_users(2));
    if (c.present) write_file_bytes("0.BBS", "hello\n");
    write_file_bytes("1.BBS", "other\n");
    ASSERT_TRUE(s.open());
    if (c.delete_fails) {
      // Counting restarts after open(), so the 1 in the plan means the first deletion made by the
      // keys, whatever open() did before.
      file_io::reset_counters();
      file_io::set_fault_plan({1, file_io::Op::Delete});
    }
    ASSERT_TRUE(s.run(std::string("@") + c.answer + "\rQ")) << c.answer;
    file_io::set_fault_plan({});
    EXPECT_EQ(file_io::file_exists("0.BBS"), c.remains) << c.answer;
    EXPECT_EQ(read_file_bytes("1.BBS"), "other\n");
    EXPECT_TRUE(contains(s.shown(), c.shown)) << c.answer << "\n" << s.shown();
    if (c.remains && c.present) {
      // "Cannot delete 0.BBS." lacks the d and full stop of "deleted.", so the failing row passes
      // only if no success was reported.
      EXPECT_FALSE(contains(s.shown(), "deleted.")) << c.answer;
    }
  }
}

}  // namespace

namespace {

// On a board an emulator keeps in lower case, / and @ find 1.bbs, a new
// file is named 2.bbs, and 0.BBS beside 0.bbs is left for the sysop.
TEST(MessageFiles, FoundInEitherCase) {
  CommandSession s;
  std::vector<UserRecord> users = sample_users(3);
  write_users("user.bbs", users);
  write_file_bytes("0.BBS", "upper");
  write_file_bytes("0.bbs", "lower");
  write_file_bytes("1.bbs", "message of record 1");
  std::string said;
  // Names are settled from the files already present, so this comes after the writes and before
  // open(). The clashing pair for record 0 does not stop it from being Ready; the commands report
  // that pair themselves.
  ASSERT_EQ(settle_file_names(&said), NamesStatus::Ready) << said;
  s.ed.editor_given = true;
  s.ed.editor_command = "myed";
  ASSERT_TRUE(s.open());
  // Record 0 is refused twice and asks nothing, so @ has no answer key there. Record 1 is edited
  // and then deleted with y, and record 2 is edited without having a file yet.
  ASSERT_TRUE(
      s.run("/@"
            "+/@y"
            "+/Q"));
  // The settled names are shared by the whole process; left in place, they would make later tests
  // look for lower-case files.
  use_file_names({});
  EXPECT_EQ(s.fake.shell.commands, (std::vector<std::string>{"myed 1.bbs", "myed 2.bbs"}));
  const std::string twice =
      "0.BBS and 0.bbs are here side by side, one file to DOS; keep only one of them.";
  const std::string shown = s.shown();
  const std::size_t first = shown.find(twice);
  // This must stop the test: npos + 1 wraps to 0, and the second search would then start from the
  // beginning.
  ASSERT_NE(first, std::string::npos) << shown;
  EXPECT_NE(shown.find(twice, first + 1), std::string::npos) << "@ must refuse as / does";
  EXPECT_TRUE(contains(shown, "1.BBS deleted."));
  EXPECT_EQ(read_file_bytes("0.BBS"), "upper");
  EXPECT_EQ(read_file_bytes("0.bbs"), "lower");
  EXPECT_FALSE(file_io::file_exists("1.bbs"));
  EXPECT_TRUE(file_holds("user.bbs", users));
}

}  // namespace

namespace {

// The operator's editor would open whatever a link leads to: / hands it
// only a plain file of one name (or none); @ removes a link itself, never
// its target.  A second name of another file is the same danger where the
// kernel lets any account make one.
TEST(MessageFiles, ALinkIsNeverHandedToTheEditor) {
  // The pointer type picks the two-path overloads of the library functions, which throw when a
  // link cannot be made.
  const struct Case {
    const char* label;
    void (*make)(const std::filesystem::path&, const std::filesystem::path&);
    const char* refusal;
  } cases[] = {
      {"symbolic link", std::filesystem::create_symlink,
       "0.BBS is a symbolic link; the programs do not follow links in the BBS folder."},
      {"hard link", std::filesystem::create_hard_link,
       "0.BBS has more than one name (a hard link); the programs do not write to it."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    CommandSession s;
    write_users(USER_BBS, sample_users(2));
    write_file_bytes("elsewhere", "not a message file\n");
    c.make("elsewhere", "0.BBS");
    s.ed.editor_given = true;
    s.ed.editor_command = "myed";
    ASSERT_TRUE(s.open());
    ASSERT_TRUE(s.run("/@y\rQ"));
    EXPECT_TRUE(s.fake.shell.commands.empty());
    EXPECT_TRUE(contains(s.shown(), c.refusal)) << s.shown();
    // symlink_status looks at the name itself, whereas a plain exists would follow a symbolic link
    // to its target.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status("0.BBS")));
    EXPECT_EQ(read_file_bytes("elsewhere"), "not a message file\n");
  }
}

}  // namespace
