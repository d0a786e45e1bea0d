// SPDX-License-Identifier: MIT
// The external editor run for real: the built editor on a pseudo-terminal,
// with a shell script standing in for the operator's text editor.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/file_io.h"
#include "common/file_set.h"
#include "tests/editor/sample_users.h"
#include "tests/support/pty_session.h"
#include "tests/support/record_checks.h"
#include "tests/support/scratch_dir.h"

namespace {

TEST(MessageFilesOnTerminal, ScriptedEditorWritesTheFile) {
  ScratchDir dir;
  std::vector<UserRecord> users = sample_users(3);
  write_users(USER_BBS, users);
  // Records its argument and the terminal mode it ran in: the operator's
  // editor needs the terminal back in its normal (canonical) mode.
  write_file_bytes(
      "fake_editor.sh",
      "printf 'edited %s\\n' \"$1\" >> \"$1\"\n"
      "stty -a < /dev/tty | tr ' ;' '\\n\\n' | grep -x -e icanon -e -icanon >> \"$1\"\n");

  PtySession session;
  PtyOptions options;
  options.program = RAV_KOLM_PATH;
  options.args = {"-Esh fake_editor.sh"};
  options.directory = dir.path().string();
  options.env = {{"COMPORT", std::nullopt}};
  ASSERT_TRUE(session.start(options)) << session.error();
  ASSERT_TRUE(session.wait_for("Command? ")) << session.output();
  session.send("+");
  ASSERT_TRUE(session.wait_for("Command? ")) << session.output();
  session.send("/");
  ASSERT_TRUE(session.wait_for("Editing 1.BBS.\r\n")) << session.output();
  ASSERT_TRUE(session.wait_for("Command? ")) << session.output();
  session.send("q");
  std::optional<int> code = session.wait_exit();
  ASSERT_TRUE(code.has_value()) << session.output();
  EXPECT_EQ(*code, 0);

  EXPECT_EQ(read_file_bytes("1.BBS"), "edited 1.BBS\nicanon\n");
  EXPECT_TRUE(file_holds(USER_BBS, users));
}

}  // namespace
