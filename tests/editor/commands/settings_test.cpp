// SPDX-License-Identifier: MIT
// The single-key settings and the exact dialogue of the entries, driven
// directly over the fake console.
#include <gtest/gtest.h>

#include <string>

#include "common/vocabulary.h"
#include "editor/commands/commands.h"
#include "tests/editor/commands/command_session.h"

namespace {

// Each test drives toggle_setting or edit_field on a record held only in memory; the fixture opens
// no user file, so a change shows in current_record and record_changed alone.
struct SettingsTest : ::testing::Test {
  FakeEditor fake;
  EditorState& ed = fake.ed;
  void SetUp() override { ed.current_record = sample_user("Ann Able"); }
  // The text one command printed.
  std::string press(char key) {
    // Cleared first, so the returned text holds this key's output and nothing from an earlier
    // press.
    fake.console.output.clear();
    toggle_setting(ed, key);
    return fake.console.output;
  }
};

TEST_F(SettingsTest, OptionTogglesChangeOnlyTheirOwnBit) {
  struct Case {
    char key;
    std::uint16_t mask;
    const char* set_text;
    const char* clear_text;
  };
  const Case cases[] = {
      {'G', OPT_GRAPHICS, "Graphics now turned on.\r\n", "Graphics now turned off.\r\n"},
      {'3', OPT_MORE, "'More?' is now on.\r\n", "'More?' is now off.\r\n"},
      {'4', OPT_LORE, "Lore editor is now enabled.\r\n", "Oped editor is now enabled.\r\n"},
      {'5', OPT_CLRSCRN, "Clear Screen is now on.\r\n", "Clear Screen is now off.\r\n"},
  };
  for (const Case& c : cases) {
    // All bits clear, all bits set and a mixed pattern: a toggle that disturbed a neighbouring bit
    // would show in at least one of them.
    for (std::uint16_t start :
         {std::uint16_t{0x0000}, std::uint16_t{0xFFFF}, std::uint16_t{0x0148}}) {
      ed.current_record.option_bits = start;
      ed.record_changed = false;
      // Copied after the start bits are in place, so the later comparison covers the whole record
      // and not just the option bits.
      UserRecord before = ed.current_record;
      std::string first = press(c.key);
      // The message names the state after the key: a bit that was clear in start is now set, so
      // set_text is due.
      bool now_set = (start & c.mask) == 0;
      EXPECT_EQ(first, now_set ? c.set_text : c.clear_text) << c.key;
      EXPECT_EQ(ed.current_record.option_bits, start ^ c.mask) << c.key;
      press(c.key);
      // Twice restores the record, but it stays changed and is written.
      EXPECT_EQ(ed.current_record, before) << c.key;
      EXPECT_TRUE(ed.record_changed) << c.key;
    }
  }
}

// The level drops by two, and a result below 2 becomes 6: 4 gives 2, while 3 would give 1 and so
// wraps to 6, as does -5. There is no upper limit, so 100 gives 98, a level without a name, and
// the message has a gap there.
TEST_F(SettingsTest, HelpLevelCyclesDownAndWraps) {
  struct Case {
    std::int16_t start, next;
    const char* text;
  };
  // clang-format off
  const Case cases[] = {
      {6, 4, "Help level changed to Regular.\r\n"},
      {4, 2, "Help level changed to Expert.\r\n"},
      {2, 6, "Help level changed to Novice.\r\n"},
      {3, 6, "Help level changed to Novice.\r\n"},
      {-5, 6, "Help level changed to Novice.\r\n"},
      {100, 98, "Help level changed to .\r\n"},
  };
  // clang-format on
  for (const Case& c : cases) {
    ed.current_record.help_level = c.start;
    UserRecord before = ed.current_record;
    EXPECT_EQ(press('H'), c.text) << c.start;
    // Only the help level is carried over into the old copy; equality then proves that no other
    // field moved.
    before.help_level = c.next;
    EXPECT_EQ(ed.current_record, before) << c.start;
  }
}

TEST_F(SettingsTest, TabsBecomeZeroOrOne) {
  // Any non-zero value counts as on, so 5 goes to 0 first and the next press gives 1, not 5 again.
  ed.current_record.tabs_sent = 5;
  EXPECT_EQ(press('1'), "Tabs are now expanded to spaces.\r\n");
  EXPECT_EQ(ed.current_record.tabs_sent, 0);
  EXPECT_EQ(press('1'), "Tabs are now sent unchanged.\r\n");
  EXPECT_EQ(ed.current_record.tabs_sent, 1);
}

TEST_F(SettingsTest, PrivilegePromptInBothModes) {
  struct Case {
    bool full_screen;
    std::string shown;
    CommandEnd end;
  };
  const Case cases[] = {
      {false,
       "\r\nPrivilege ([T]wit, [D]isgrace, [N]ormal, [P]rivileged,\r\n"
       "           [E]xtra, [A]sst. Sysop, [S]ysop, [H]idden): s\r\n",
       CommandEnd::PromptAgain},
      {true,
       "\033[18;1fPrivilege ([T]wit, [D]isgrace, [N]ormal, [P]rivileged,\033[19;1f\033[0K"
       "           [E]xtra, [A]sst. Sysop, [S]ysop, [H]idden): s",
       CommandEnd::Return},
  };
  for (const Case& c : cases) {
    ed.full_screen = c.full_screen;
    ed.row19_pending = false;
    // Put back for the second pass, which would otherwise start with the Sysop left by the first
    // and prove nothing.
    ed.current_record.privilege = Normal;
    fake.console.output.clear();
    type_when_waiting(fake, "s\r");
    EXPECT_EQ(edit_field(ed, 'V'), c.end);
    EXPECT_EQ(fake.console.output, c.shown);
    EXPECT_EQ(ed.current_record.privilege, Sysop);
    // In full-screen mode the prompt's second line stays on row 19 without a line end, and the
    // flag records that; line mode ends the line and leaves the flag down.
    EXPECT_EQ(ed.row19_pending, c.full_screen);
  }
}

TEST_F(SettingsTest, RefusedEntryChangesNothing) {
  UserRecord before = ed.current_record;
  // An empty entry and two escapes are both refusals.
  for (const char* keys : {"\r", "\033\033"}) {
    for (char key : {'N', 'P', 'V', '2', '$'}) {
      type_when_waiting(fake, keys);
      fake.console.output.clear();
      EXPECT_EQ(edit_field(ed, key), CommandEnd::PromptAgain) << key;
      EXPECT_TRUE(fake.console.output.ends_with("\r\n")) << key;
      EXPECT_EQ(ed.current_record, before) << key;
      // The flag is not reset between passes, so one wrong set also fails the passes after it.
      EXPECT_FALSE(ed.record_changed) << key;
    }
  }
}

}  // namespace
