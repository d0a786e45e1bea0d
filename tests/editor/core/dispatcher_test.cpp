// SPDX-License-Identifier: MIT
// The prompt cycle and the navigation commands, with keys typed one at a
// time whenever the editor waits for one.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/vocabulary.h"
#include "editor/commands/key_table.h"
#include "editor/editor.h"
#include "editor/user_file.h"
#include "tests/editor/sample_users.h"
#include "tests/support/fake_platform.h"
#include "tests/support/key_typist.h"
#include "tests/support/record_checks.h"
#include "tests/support/scratch_dir.h"

namespace {

struct Session {
  ScratchDir dir;
  FakeEditor fake;
  EditorState& ed = fake.ed;
  std::vector<UserRecord> users;

  explicit Session(int records, bool old_file = false) : users(sample_users(records)) {
    if (old_file) {
      ed.main_file_mode = false;
      ed.open_file_name = USER_OLD;
      ed.other_file_name = USER_BBS;
    }
    write_users(ed.open_file_name, users);
    EXPECT_EQ(open_user_file(ed), OpenResult::Opened);
    fake.console.output.clear();
  }
  ~Session() { close_user_files(ed); }

  // False when the keys ran out before the operator quit.
  bool run(const Keys& keys) { return run_typed(fake, keys); }
  const std::string& output() const { return fake.console.output; }
  bool shows(const std::string& text) const { return output().find(text) != std::string::npos; }

  // The record numbers of the screens shown, in order.
  std::vector<int> shown_records() const {
    std::vector<int> numbers;
    for (std::size_t at = output().find("Record "); at != std::string::npos;
         at = output().find("Record ", at + 1))
      numbers.push_back(std::stoi(output().substr(at + 7)));
    return numbers;
  }
};

TEST(Dispatcher, NavigationAndKeysWithoutACommand) {
  struct Case {
    const char* what;
    int records;
    Keys keys;  // q follows
    std::vector<int> shown;
    const char* text;  // also shown, or ""
  };
  const Case cases[] = {
      {"next wraps to 0", 3, key_stream({"+++"}), {0, 1, 2, 0}, ""},
      {"previous wraps to the last", 10, key_stream({"-+"}), {0, 9, 0}, ""},
      {"= and _ are next and previous", 3, key_stream({"=_"}), {0, 1, 0}, ""},
      {"one record", 1, key_stream({"+-"}), {0, 0, 0}, ""},
      {"last and first", 3, key_stream({"zb"}), {0, 2, 0}, "Last record\r\n"},
      {"first", 3, key_stream({"+B"}), {0, 1, 0}, "First record\r\n"},
      {"jump", 3, key_stream({"j2\r"}), {0, 2}, "Jump to record number: 2\r\n"},
      {"jump to 0", 3, key_stream({"+j0\r"}), {0, 1, 0}, ""},
      {"jump to the count", 3, key_stream({"J3\r"}), {0}, "No such record! High record is 2.\r\n"},
      {"jump cancelled", 3, key_stream({"j\r"}), {0}, "Jump to record number: \r\n"},
      {"return shows again", 3, key_stream({"\r"}), {0, 0}, ""},
      {"help shows the menu", 3, key_stream({"?"}), {0, 0}, "[M]enu       [Z] End"},
      {"expand toggle", 3, key_stream({"x"}), {0, 0}, "Expand on\r\n"},
      {"space", 3, key_stream({" "}), {0, 0}, ""},
      {"line feed", 3, key_stream({"\n"}), {0, 0}, ""},
      {"arrow keys", 3, Keys{KEY_UP, KEY_DOWN, KEY_LEFT, KEY_RIGHT}, {0, 0, 0, 0, 0}, ""},
      {"function key", 3, Keys{KEY_F1, KEY_HOME}, {0, 0, 0}, ""},
      {"expanded-only keys in the brief layout", 3, key_stream({"hG7$"}), {0, 0, 0, 0, 0}, ""},
      {"unknown letters", 3, key_stream({"kwy"}), {0, 0, 0, 0}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Session s(c.records);
    ASSERT_TRUE(s.run(c.keys + key_stream({"q"})));
    EXPECT_EQ(s.shown_records(), c.shown);
    EXPECT_TRUE(s.shows(c.text)) << s.output();
    EXPECT_TRUE(s.shows("Command? Quit\r\n"));
    EXPECT_TRUE(file_holds(USER_BBS, s.users));
  }
}

// No field of a USER.OLD record can be changed, and nothing is deleted or
// entered there: those keys are keys without a command.
TEST(Dispatcher, ArchiveKeysWithoutACommand) {
  for (bool expanded : {false, true}) {
    SCOPED_TRACE(expanded ? "expanded" : "brief");
    Session s(2, true);
    const Keys keys = key_stream({expanded ? "x" : ""}) + key_stream({"ANPVDE!/@H1$"});
    ASSERT_TRUE(s.run(keys + key_stream({"Q"})));
    EXPECT_EQ(s.shown_records().size(), keys.size() + 1);
    EXPECT_FALSE(s.shows("Delete"));
    EXPECT_EQ(s.ed.record_count, 2);
    EXPECT_TRUE(file_holds(USER_OLD, s.users));
    EXPECT_FALSE(file_io::file_exists(USER_BBS));
  }
}

// The command strings of the three modes, where a key selects the action at
// the position of its first occurrence, and the action of each position.
// The key table must answer exactly as they do, for every key code.
TEST(Dispatcher, KeyTableAnswersAsTheCommandStrings) {
  using A = Action;
  constexpr std::optional<Action> none;
  // clang-format off
  const std::optional<Action> at_position[47] = {
      none, A::CommandMenu, A::Next, A::Next, A::Previous, A::Previous,            // 0-5
      A::EditField, A::First, A::Mark, A::Find, A::FindAgain,                      // 6-10
      A::EditField, A::EditField, A::Quit, A::Unmark, A::EditField,                // 11-15
      A::ExpandToggle, A::Last, A::ShowAgain, A::Jump, A::MaintenanceMenu,         // 16-20
      A::PurgeOrTransfer, A::EnterNew, A::EditMessageFile, A::DeleteMessageFile,   // 21-24
      none, none, none, A::ToggleSetting, A::ToggleSetting,                        // 25-29
      A::EditField, A::ToggleSetting, A::EditField, A::ToggleSetting,              // 30-33
      A::ToggleSetting, A::ToggleSetting, A::EditField, A::EditField,              // 34-37
      A::EditField, A::EditField, A::MaintenanceMenu, none,                        // 38-41
      A::EditField, A::EditField, A::EditField, A::EditField, A::EditField,        // 42-46
  };
  // clang-format on
  const struct {
    CommandMode mode;
    std::string_view commands;
  } modes[] = {
      {CommandMode::MainExpanded, " ?+=-_ABDFLNPQUVXZ\rJ*!E/@   HG0123456789  T$#MID"},
      {CommandMode::MainBrief, " ?+=-_ABDFLNPQUVXZ\rJM!E/@               *"},
      {CommandMode::Old, " ?+=-_ BSFL  QU XZ\rJMT                  *      "},
  };
  for (const auto& m : modes) {
    for (KeyCode key = 0; key < 300; ++key) {
      std::optional<Action> expected;
      const std::size_t at = key == 0 || key > 255 ? std::string_view::npos
                                                   : m.commands.find(static_cast<char>(key));
      if (at != std::string_view::npos && at <= 46 && m.commands[at] != ' ')
        expected = at_position[at];
      EXPECT_EQ(action_for_key(m.mode, key), expected)
          << "mode " << static_cast<int>(m.mode) << ", key " << key;
    }
  }
}

TEST(Dispatcher, NextSavesTheChangedRecord) {
  Session s(3);
  s.ed.current_record.time_today = 5;
  s.ed.record_changed = true;
  ASSERT_TRUE(s.run(key_stream({"+q"})));
  s.users[0].time_today = 5;
  EXPECT_TRUE(file_holds(USER_BBS, s.users));
}

// A record that cannot be saved is not left: the change stays on the
// screen, and quitting asks first.
TEST(Dispatcher, UnsavedRecordIsNotLeftSilently) {
  for (const char* answer : {"n", "y"}) {
    SCOPED_TRACE(answer);
    Session s(3);
    std::string err;
    ASSERT_TRUE(s.ed.user_file.open(USER_BBS, file_io::File::Mode::Read, &err));  // writes fail
    s.ed.current_record.time_today = 5;
    s.ed.record_changed = true;
    const bool quit = s.run(key_stream({"+q"}) + key_stream({answer}));
    EXPECT_EQ(quit, answer[0] == 'y');  // on "n" the keys run out at the prompt
    EXPECT_EQ(s.shown_records(), (std::vector<int>{0, 0}));
    EXPECT_TRUE(s.shows("Error: could not save record 0"));
    EXPECT_TRUE(s.shows("Quit anyway? "));
    EXPECT_EQ(s.ed.current_index, 0);
    EXPECT_EQ(s.ed.current_record.time_today, 5);
    EXPECT_TRUE(file_holds(USER_BBS, s.users));
  }
}

// A new record that was never changed is not in the file; coming back to
// it shows it blank, never a copy of the record shown before it.
TEST(Dispatcher, UnwrittenNewRecordShowsBlank) {
  Session s(2);
  append_record(s.ed);
  ASSERT_TRUE(s.run(key_stream({"b+z"}) + key_stream({"q"})));
  EXPECT_EQ(s.shown_records(), (std::vector<int>{2, 0, 1, 2}));
  EXPECT_EQ(s.ed.current_index, 2);
  EXPECT_EQ(s.ed.current_record, new_user_record());
  EXPECT_TRUE(file_holds(USER_BBS, s.users));
}

TEST(Dispatcher, FullScreenClearsAMessageRowAtTheNextKey) {
  Session s(3);
  s.ed.full_screen = true;
  ASSERT_TRUE(s.run(key_stream({"j7\r"}) + key_stream({"\r"}) + key_stream({"q"})));
  const std::string& out = s.output();
  std::size_t message = out.find("No such record! High record is 2.");
  ASSERT_NE(message, std::string::npos);
  EXPECT_NE(out.find("\033[16;1f\033[0K", message), std::string::npos);
  EXPECT_FALSE(s.ed.row16_pending);
}

// A break from the caller abandons the command; the record is shown again
// and the session goes on.
TEST(Dispatcher, RemoteBreakAbandonsTheCommand) {
  Session s(3);
  s.ed.offline = false;
  int idles = 0;
  s.fake.clock.on_idle = [&](FakeClock&) {
    switch (idles++) {
      case 0:
        s.fake.line.type("j");
        break;
      case 1:
        s.fake.line.break_received = true;
        break;
      case 2:
        s.fake.line.type("q");
        break;
      default:
        break;
    }
  };
  main_loop(s.ed);
  EXPECT_TRUE(s.ed.quit_requested);
  const std::string& out = s.output();
  const std::size_t prompt = out.find("Jump to record number: ");
  ASSERT_NE(prompt, std::string::npos);
  EXPECT_NE(out.find("Record 0", prompt), std::string::npos);
  // The caller saw everything the local screen showed.
  EXPECT_EQ(s.fake.line.sent, out);
}

}  // namespace
