// The #.BBS commands: the external editor and the deletion.
#include <gtest/gtest.h>

#include <string>

#include "editor/commands/commands.h"
#include "tests/editor/commands/command_session.h"

namespace {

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
    write_file_bytes(line.substr(line.rfind(' ') + 1), "written by " + line + "\n");
    return 0;
  };
  ASSERT_TRUE(s.open());
  ASSERT_TRUE(s.run("+/Q"));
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
  EXPECT_FALSE(contains(s.shown(), "Editing"));
}

TEST(MessageFiles, ExternalEditorRedrawsTheForm) {
  FakeEditor fake;
  fake.ed.editor_given = true;
  fake.ed.full_screen = true;
  fake.ed.form_drawn = true;
  fake.ed.current_index = 12;
  EXPECT_EQ(edit_message_file(fake.ed), CommandEnd::Return);
  EXPECT_EQ(fake.shell.commands, std::vector<std::string>{" 12.BBS"});
  EXPECT_FALSE(fake.ed.form_drawn);
}

TEST(MessageFiles, DeleteAfterConfirmation) {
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
      {true, "Y", true, true, "Delete 0.BBS. Are you sure [y/n]? \r\nCannot delete 0.BBS.Command? "},
      {false, "", false, false, "File 0.BBS not found.Command? "},
  };
  for (const Case& c : cases) {
    CommandSession s;
    write_users(USER_BBS, sample_users(2));
    if (c.present) write_file_bytes("0.BBS", "hello\n");
    write_file_bytes("1.BBS", "other\n");
    ASSERT_TRUE(s.open());
    if (c.delete_fails) {
      file_io::reset_counters();
      file_io::set_fault_plan({1, file_io::Op::Delete});
    }
    ASSERT_TRUE(s.run(std::string("@") + c.answer + "\rQ")) << c.answer;
    file_io::set_fault_plan({});
    EXPECT_EQ(file_io::file_exists("0.BBS"), c.remains) << c.answer;
    EXPECT_EQ(read_file_bytes("1.BBS"), "other\n");
    EXPECT_TRUE(contains(s.shown(), c.shown)) << c.answer << "\n" << s.shown();
    if (c.remains && c.present) {
      EXPECT_FALSE(contains(s.shown(), "deleted.")) << c.answer;
    }
  }
}

}  // namespace
