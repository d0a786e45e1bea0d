// SPDX-License-Identifier: MIT
// The four record screens byte for byte, the columns the full-screen form
// relies on, and how unusual values show.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/vocabulary.h"
#include "editor/screens.h"
#include "tests/editor/sample_users.h"
#include "tests/support/fake_platform.h"
#include "tests/support/terminal_text.h"
#include "tests/support/user_records.h"

namespace {

// The editor tests' sample user, every field set, with the help level,
// options, status and money that the screens spell out set apart.
UserRecord full_user() {
  UserFields u = sample_fields("John Smith", Privileged);
  u.help_level = Regular;
  u.tabs_sent = 1;
  u.option_bits = OPT_GRAPHICS | OPT_MORE | OPT_CLRSCRN;
  // STATUS_MARK makes the record line end in (Deleted) on the main screens and (Selected) on the
  // old-file ones. 0x0100 is a second, unrelated bit that must not show.
  u.status = STATUS_MARK | 0x0100;
  // Money is held in cents: 1234 shows as $12.34, and 5 as $0.05 with the zero filled in.
  u.credit = 1234;
  u.debit = 5;
  return make_user(u);
}

// Draws one prepared record through any of the screen functions and returns the text. fake is
// declared before ed because ed refers into it and members are initialized in declaration order.
struct ScreenTest : ::testing::Test {
  FakeEditor fake;
  EditorState& ed = fake.ed;

  ScreenTest() {
    ed.current_record = full_user();
    // The index counts from 0 and is printed as it stands, so this last of 8 records shows as
    // Record 7.
    ed.current_index = 7;
    ed.record_count = 8;
  }
  // Changes only the mode and the two file names; the record and index stay, so both kinds of
  // screen can be compared on the same data. Nothing switches back, so main screens must be drawn
  // first.
  void use_old_file() {
    ed.main_file_mode = false;
    ed.open_file_name = USER_OLD;
    ed.other_file_name = USER_BBS;
  }
  // Clearing the output first makes the result one screen only, but what a screen stores in ed
  // stays for the next call.
  std::string draw(void (*screen)(EditorState&)) {
    fake.console.output.clear();
    screen(ed);
    return fake.console.output;
  }
};

// Written with plain line feeds, which crlf() turns into what the console receives. Trailing
// blanks are part of the expected bytes.
const char* const MAIN_EXPANDED =
    "\n\nRecord 7      (Deleted)\n"
    "    [N]ame: John Smith                           [T]ime today: 33\n"
    "    [A]ddr: 12 Harbour Road                      [$]   Credit: $12.34\n"
    "    [P]ass: Secret                               [#]    Debit: $0.05\n"
    "    pri[V]: Privileged                       Last  [M]sg Area: 7\n"
    "      Date: 14 Sep 89 21:04:11               Last f[I]le Area: 9\n"
    "    [H]elp: Regular    [G]raphics: Yes\n"
    "[1]   Tabs: send       [6]   Upld: 1200  \n"
    "[2]  Times: 321        [7]   Dnld: 3400      [+] Next (saves)  [!] Purge\n"
    "[3]  More?: Yes        [8]  Today: 56        [-] Prev (saves)  [?] Help!\n"
    "[4]   Lore: No         [9] Height: 25                          [*] Menu\n"
    "[5]ClrScrn: Yes        [0]  Width: 80        [Q]uit       [RETURN] show\n\n";

const char* const OLD_EXPANDED =
    "\n\nRecord 7      (Selected)\n"
    "      Name: John Smith                             Time today: 33\n"
    "      Addr: 12 Harbour Road                            Credit: $12.34\n"
    "      Pass: Secret                                      Debit: $0.05\n"
    "      priV: Privileged                         Last Msg  Area: 7\n"
    "      Date: 14 Sep 89 21:04:11                 Last File Area: 9\n"
    "      Help: Regular      Graphics: Yes\n"
    "      Tabs: send             Upld: 1200  \n"
    "     Times: 321              Dnld: 3400  \n"
    "     More?: Yes             Today: 56    \n"
    "      Lore: No             Height: 25 \n"
    "   ClrScrn: Yes             Width: 80 \n\n";

// The brief form's left side matches the expanded one, but its rows end right after the value,
// with no padding.
const char* const MAIN_BRIEF =
    "\n\nRecord 7      (Deleted)\n"
    "    [N]ame: John Smith\n"
    "    [A]ddr: 12 Harbour Road\n"
    "    [P]ass: Secret\n"
    "    pri[V]: Privileged\n"
    "      Date: 14 Sep 89 21:04:11\n";

const char* const OLD_BRIEF =
    "\n\nRecord 7      (Selected)\n"
    "      Name: John Smith\n"
    "      Addr: 12 Harbour Road\n"
    "      Pass: Secret\n"
    "      Priv: Privileged\n"
    "      Date: 14 Sep 89 21:04:11\n";

TEST_F(ScreenTest, TtyScreensByteForByte) {
  EXPECT_EQ(draw(draw_main_expanded), crlf(MAIN_EXPANDED));
  EXPECT_EQ(draw(draw_main_brief), crlf(MAIN_BRIEF));
  use_old_file();
  EXPECT_EQ(draw(draw_old_expanded), crlf(OLD_EXPANDED));
  EXPECT_EQ(draw(draw_old_brief), crlf(OLD_BRIEF));
}

TEST_F(ScreenTest, UnmarkedRecordHasNoSuffix) {
  ed.current_record.status_flags = 0x0100;
  // The screen opens with two line ends, so the record line is entry 2. Five blanks follow the
  // number; the sixth, seen before (Deleted), comes with the suffix.
  EXPECT_EQ(lines_of(draw(draw_main_brief))[2], "Record 7     ");
}

// Both expanded screens put the right-hand values in one column per row
// range, whatever the labels: the form rewrites them there.
TEST_F(ScreenTest, RightHandValuesShareTheirColumns) {
  struct Row {
    int line;  // 0-based line of the output; the record line is line 2
    // Counted from 1, unlike line, hence the r.column - 1 below. For the time today: 12 characters
    // of label, 35 of name, 2 blanks and 14 of label make 63, so the value starts in column 64.
    std::size_t column;
    const char* value;
  };
  const Row rows[] = {
      {3, 64, "33"},  {4, 64, "$12.34"}, {5, 64, "$0.05"}, {6, 64, "7"},
      {7, 64, "9"},   {8, 36, "Yes"},    {9, 36, "1200"},  {10, 36, "3400"},
      {11, 36, "56"}, {12, 36, "25"},    {13, 36, "80"},
  };
  ed.current_record.status_flags = 0;
  const std::vector<std::string> main_lines = lines_of(draw(draw_main_expanded));
  use_old_file();
  const std::vector<std::string> old_lines = lines_of(draw(draw_old_expanded));
  for (const Row& r : rows) {
    for (const auto* lines : {&main_lines, &old_lines}) {
      ASSERT_GT(lines->size(), static_cast<std::size_t>(r.line));
      EXPECT_EQ((*lines)[r.line].substr(r.column - 1, std::string(r.value).size()), r.value)
          << (*lines)[r.line];
    }
  }
}

TEST_F(ScreenTest, FullScreenStartsFromAClearedScreenWithTheHeader) {
  ed.full_screen = true;
  // The escape sequences clear the screen and move the cursor home. The header's spacing differs
  // between the expanded and the brief form.
  EXPECT_EQ(draw(draw_main_expanded),
            crlf(std::string("\033[2J\033[HFile USER.BBS          8 records") + MAIN_EXPANDED));
  EXPECT_EQ(draw(draw_main_brief),
            crlf(std::string("\033[2J\033[HFile     USER.BBS      8 records") + MAIN_BRIEF));
  // What the form remembers as shown must equal the current state after drawing, checked here
  // after both screens have run.
  EXPECT_TRUE(ed.form_drawn);
  EXPECT_EQ(ed.shown_record, ed.current_record);
  EXPECT_EQ(ed.shown_index, 7);
  EXPECT_EQ(ed.shown_count, 8);
  EXPECT_EQ(ed.shown_file_name, USER_BBS);
}

TEST_F(ScreenTest, PasswordAboveTheLimitIsNotShown) {
  // In the expanded form 35 blanks replace the password, so Debit keeps its column; the brief form
  // has nothing to its right and simply ends.
  ed.current_record.privilege = AsstSysop;
  EXPECT_EQ(lines_of(draw(draw_main_expanded))[5],
            "    [P]ass: " + std::string(35, ' ') + "  [#]    Debit: $0.05");
  EXPECT_EQ(lines_of(draw(draw_main_brief))[5], "    [P]ass: ");
  ed.password_limit = Hidden;
  EXPECT_EQ(lines_of(draw(draw_main_brief))[5], "    [P]ass: Secret");
}

// Values from a damaged or foreign file keep the columns.
TEST_F(ScreenTest, UnusualValues) {
  UserRecord& r = ed.current_record;
  // Neither 3 here nor 5 for the help level has a name to show, so the number itself appears,
  // padded like a name.
  r.privilege = 3;
  r.help_level = 5;
  r.credit_cents = -1234;
  // The sign follows the dollar sign. With -5 the whole dollars are 0, so the minus cannot come
  // from that part and must still appear.
  r.debit_cents = -5;
  // With no terminator the display must stop by length: 35 characters, then the next label in its
  // usual place.
  r.name.fill('W');  // no NUL inside the field
  const std::vector<std::string> lines = lines_of(draw(draw_main_expanded));
  EXPECT_EQ(lines[3], "    [N]ame: " + std::string(35, 'W') + "  [T]ime today: 33");
  EXPECT_EQ(lines[4], "    [A]ddr: 12 Harbour Road                      [$]   Credit: $-12.34");
  EXPECT_EQ(lines[5], "    [P]ass: Secret                               [#]    Debit: $-0.05");
  EXPECT_EQ(lines[6], "    pri[V]: 3                                Last  [M]sg Area: 7");
  EXPECT_EQ(lines[8], "    [H]elp: 5          [G]raphics: Yes");
}

}  // namespace
