// SPDX-License-Identifier: MIT
// The real program in a real terminal: RAV_KOLM -F runs in a tmux window on
// a generated user file, keys go in with send-keys, and the window's
// contents (capture-pane) must become the screen a whole drawing of the
// record gives.  Every wait is for an expected screen, against a deadline.
// Like an operator, the test types the next key only once the editor has
// finished writing and asks for it: keys typed while it writes are
// swallowed by design.
#include "tests/editor/form/form_tmux_test.h"

#include <algorithm>

namespace {

TEST_F(FormInTmux, MovesJumpsMessagesMenuAndQuit) {
  start_editor(80, 25);
  expect_form_of(0, "at start");
  window.keys("+");
  expect_form_of(1, "after +");
  window.keys("+");
  expect_form_of(2, "after a second +");
  window.keys("-");
  expect_form_of(1, "after -");
  jump("39");
  expect_form_of(39, "after a jump to the last record");
  window.keys("+");
  expect_form_of(0, "after + from the last record");
  jump("99");
  expect_row(16, "No such record! High record is 39.", "after a refused jump", "17,10");
  window.keys("Z");
  expect_form_of(39, "after Z");
  EXPECT_EQ(last[15], "") << "the message is cleared at the next key";
  window.keys("?");
  expect_row(21, " [+] Next   [F]ind          [Q]uit    e[X]pand off  [B]eginning", "menu",
             "17,10");
  expect_row(24, " [@] Delete #.BBS", "menu", "17,10");
  window.keys("q");
  expect_row(3, "exit 0", "after q", "4,1");
}

// The form lives on the alternate screen: once the program has ended, the
// shell's screen is what it was, with only the banner (printed before the
// options are read) and what the shell itself printed after.
TEST_F(FormInTmux, TheShellsScreenComesBackAfterTheProgram) {
  ASSERT_TRUE(window.start(dir.path().string(),
                           "echo 'shell line 1'; echo 'shell line 2'; read go; " +
                               std::string(RAV_KOLM_PATH) + " -F; echo \"exit $?\"; exec cat"));
  ASSERT_TRUE(wait_for([](const Rows& rows) {
    return rows[1] == "shell line 2" && rows[25] == "3,1";
  })) << numbered(last);
  Rows expected = last;
  window.keys("Enter");
  expect_form_of(0, "at start");
  window.keys("+");
  expect_form_of(1, "after +");
  window.keys("q");
  expected[3] = "RAV_KOLM v1.4  20 September 1989";
  expected[5] = "exit 0";
  expected[25] = "7,1";
  EXPECT_TRUE(wait_for([&](const Rows& rows) { return rows == expected; }))
      << "expected:\n"
      << numbered(expected) << "window:\n"
      << numbered(last);
}

// A window of 80x24, the default of most terminals: full-screen mode is
// refused in one line, and the TTY screens work from the top of the
// window, nothing scrolled away.
TEST_F(FormInTmux, AWindowOfTwentyFourRowsGetsTtyMode) {
  start_editor(80, 24);
  ASSERT_TRUE(wait_for([](const Rows& rows) { return shows_tty_record(rows, 0); }))
      << numbered(last);
  EXPECT_EQ(last[0], "RAV_KOLM v1.4  20 September 1989");
  EXPECT_EQ(last[2],
            "Full-screen mode needs a window of at least 80\u00d725; this one is 80\u00d724.");
  EXPECT_EQ(last[4], "Offline mode.");
  EXPECT_EQ(last[9], "Record 0");
  EXPECT_EQ(last[10].substr(0, 12 + users_name(0).size()), "    [N]ame: " + users_name(0));
  window.keys("+");
  EXPECT_TRUE(wait_for([](const Rows& rows) { return shows_tty_record(rows, 1); }))
      << numbered(last);
  window.keys("q");
  EXPECT_TRUE(wait_for([](const Rows& rows) { return rows[22] == "exit 0"; })) << numbered(last);
}

// A larger window holds the form in its top 25 rows and nothing below.
TEST_F(FormInTmux, ALargerWindowHoldsTheFormAtItsTop) {
  start_editor(132, 43);
  expect_form_of(0, "at start");
  window.keys("+");
  expect_form_of(1, "after +");
  for (int r = 25; r < 43; ++r) EXPECT_EQ(last[r], "") << "row " << r + 1 << "\n" << numbered(last);
}

// A window resized while the form is shown gets the form drawn whole at the
// next key: here tmux, shrinking the window to 12 rows, scrolls the form's
// top away, and growing it back brings blank rows.  A window that becomes
// too small gives up full-screen mode at the next key, and one that grows
// large enough again gets it back.
TEST_F(FormInTmux, AResizedWindowGetsTheFormWholeAtTheNextKey) {
  start_editor(80, 25);
  expect_form_of(0, "at start");
  resize_to(80, 12);
  resize_to(80, 25);
  ASSERT_TRUE(wait_for([&](const Rows& rows) { return rows[0] != last_form_row_1; }))
      << "the shrink should have moved the form\n"
      << numbered(last);
  window.keys("Enter");
  expect_form_of(0, "after the resize and RETURN");
  resize_to(80, 24);
  window.keys("+");
  EXPECT_TRUE(wait_for([](const Rows& rows) { return shows_tty_record(rows, 1); }))
      << numbered(last);
  const std::string refusal =
      "Full-screen mode needs a window of at least 80\u00d725; this one is 80\u00d724.";
  EXPECT_NE(window.history().find("\n" + refusal + "\n"), std::string::npos) << window.history();
  // Grown back, the window gets the form again at the next key, which
  // still runs.
  resize_to(80, 25);
  window.keys("+");
  expect_form_of(2, "after growing back to 80x25 and +");
}

}  // namespace

namespace {

// Pasted text, with tmux sending it between bracketed-paste markers: every
// character arrives, however fast; RETURN in it ends the prompt and the
// rest is dropped; outside a text prompt the whole paste is dropped.
TEST_F(FormInTmux, APasteGoesWholeIntoFindAndIntoTheName) {
  const std::string pasted_name = "Maximilian Oppenheimer-Wolcott";
  const std::string new_name = "Cornelius Vanderbilt-Ashcombes";
  ASSERT_EQ(pasted_name.size(), 30u);
  ASSERT_EQ(new_name.size(), 30u);
  set_text(users[25].name, pasted_name);
  write_users(USER_BBS, users);
  start_editor(80, 25);
  expect_form_of(0, "at start");

  // "q" would quit and "+" move on, were they run as commands.
  window.paste("q+", true);
  window.keys("F");
  expect_row(18, "Find who?", "find prompt", "18,11");
  window.paste(pasted_name, true);
  expect_row(18, "Find who? " + pasted_name, "after the paste into Find");
  window.keys("Enter");
  expect_form_of(25, "after the search");

  window.keys("N");
  expect_row(18, "Name:", "name prompt", "18,7");
  window.paste(new_name + "\nq", true);
  set_text(users[25].name, new_name);
  expect_form_of(25, "after the paste into the name");
  window.keys("+");
  expect_form_of(26, "after + (the pasted q did not quit)");
  window.keys("q");
  expect_row(3, "exit 0", "after q", "4,1");
  EXPECT_EQ(text_of(read_users()[25].name), new_name);
}

// A terminal that does not bracket its pastes sends the text as if typed
// at once: every character arrives all the same, kept while the one before
// it is echoed; at the command prompt the same keys run nothing.
TEST_F(FormInTmux, AnUnbracketedPasteArrivesWholeAndRunsNoCommand) {
  const std::string text = "Maximilian Oppenheimer-Wolcott";
  start_editor(80, 25);
  expect_form_of(0, "at start");
  window.paste("Dear Sysop, +please", false);
  // A key typed at once after the paste would come together with it; a
  // person's next key comes later.  Nothing on the screen tells when the
  // paste has been dropped.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  expect_form_of(0, "after the paste at the command prompt");
  window.keys("F");
  expect_row(18, "Find who?", "find prompt", "18,11");
  window.paste(text, false);
  expect_row(18, "Find who? " + text, "after the unbracketed paste");
  EXPECT_TRUE(file_holds(USER_BBS, users)) << "the pasted D marked a record";
}

}  // namespace

namespace {

bool holds(const Rows& rows, const std::string& row) {
  return std::find(rows.begin(), rows.end(), row) != rows.end();
}

// The operator's editor gets the shell's screen, not the form, and the form
// comes back whole after it; the exit lines of a lost carrier land on the
// shell's screen too, where they stay readable.
TEST_F(FormInTmux, TheExternalEditorAndTheExitLinesGetTheShellsScreen) {
  write_file_bytes("ed.sh", "echo \"editing $1\"; read answer\n");
  ASSERT_TRUE(
      window.start(dir.path().string(),
                   "LC_ALL=C.UTF-8 sh -c 'echo $$ > kolm.pid; exec \"$0\" -F \"-Esh ed.sh\"' " +
                       quoted(RAV_KOLM_PATH) + "; echo \"exit $?\"; exec cat"));
  expect_form_of(0, "at start");
  window.keys("/");
  ASSERT_TRUE(wait_for([](const Rows& rows) { return holds(rows, "editing 0.BBS"); }))
      << numbered(last);
  EXPECT_EQ(last[0], "RAV_KOLM v1.4  20 September 1989");
  EXPECT_FALSE(holds(last, "Command?")) << numbered(last);
  window.keys("Enter");
  expect_form_of(0, "after the external editor");

  ASSERT_EQ(std::system("kill -TERM \"$(cat kolm.pid)\""), 0);
  EXPECT_TRUE(wait_for([](const Rows& rows) { return holds(rows, "exit 252"); })) << numbered(last);
  EXPECT_EQ(last[0], "RAV_KOLM v1.4  20 September 1989");
  EXPECT_TRUE(holds(last, "editing 0.BBS")) << numbered(last);
  EXPECT_TRUE(holds(last, "Lost Carrier.")) << numbered(last);
  EXPECT_FALSE(holds(last, "Command?")) << numbered(last);
}

}  // namespace
