// SPDX-License-Identifier: MIT
// The rows under the form as a person sees them while working: messages,
// prompts, search output and the menu land on their rows, and what the
// next command key clears is gone, while the form above keeps showing the
// current record.
#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "editor/editor.h"
#include "editor/user_file.h"
#include "tests/editor/form/form_support.h"
#include "tests/support/record_checks.h"
#include "tests/support/scratch_dir.h"

namespace {

// The editor runs on a thread of its own and stops whenever it waits for a
// key the test has not typed yet, so the test looks at the screen exactly
// where an operator would, and keys are never swallowed by output that is
// still being written.
class FormSession : public ::testing::Test {
 protected:
  ScratchDir dir;
  FakeEditor fx;
  EditorState& ed = fx.ed;
  TerminalScreen screen;
  TerminalScreen caller;

  void SetUp() override {
    write_users(USER_BBS, sample_users());
    ed.full_screen = true;
    ed.start_expanded = true;
    fx.clock.on_idle = [this](FakeClock&) { next_key(); };
  }

  void TearDown() override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    wake_.notify_all();
    if (editor_.joinable()) editor_.join();
    if (failure_) {
      try {
        std::rethrow_exception(failure_);
      } catch (const std::exception& e) {
        ADD_FAILURE() << "the editor ended with " << e.what();
      } catch (...) {
        ADD_FAILURE() << "the editor ended with an exception";
      }
    }
    close_user_files(ed);
  }

  static std::vector<UserRecord> sample_users() {
    std::vector<UserRecord> users;
    const char* names[] = {"Ann Lee",    "Bob Brown",    "Mary Hall",   "John Smith",
                           "Tom Davis",  "Rein Tamm",    "Olga Petrov", "Hans Weber",
                           "Rosa Rossi", "Kenji Tanaka", "Ellen White", "Paul Clark"};
    int i = 0;
    for (const char* name : names) {
      UserFields u = typical_user();
      u.name = name;
      u.times_called = static_cast<std::uint16_t>(10 * i);
      u.upload_kb = static_cast<std::int16_t>(i % 3);
      ++i;
      users.push_back(make_user(u));
    }
    return users;
  }


  // Opens USER.BBS and runs the main loop until it waits for the first key.
  void start() {
    ASSERT_EQ(open_user_file(ed), OpenResult::Opened);
    editor_ = std::thread([this] {
      try {
        main_loop(ed);
      } catch (const Stopped&) {
      } catch (...) {
        failure_ = std::current_exception();
      }
      std::lock_guard<std::mutex> lock(mutex_);
      finished_ = true;
      waiting_ = false;
      idle_.notify_all();
    });
    settle();
  }

  // Types the keys one at a time, as the editor asks for them, and returns
  // once it waits for more (or has ended).
  void type(std::string_view keys) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      for (unsigned char c : keys) script_.push_back(c);
    }
    wake_.notify_all();
    settle();
  }

  std::string row(int r) const { return screen.row(r); }

  // Rows 1 to 15 hold the form of the current record, looking as a whole
  // drawing of it would.
  void expect_form_of_current_record(const std::string& when) {
    ShownState s{ed.expanded,      ed.main_file_mode, ed.record_count,
                 ed.current_index, ed.current_record, ed.password_limit};
    std::vector<std::string> now = without_known_differences(screen.rows());
    std::vector<std::string> whole = without_known_differences(whole_drawing(s));
    now.resize(15);
    whole.resize(15);
    EXPECT_EQ(now, whole) << when << "\n" << screen.dump();
  }

 private:
  struct Stopped {};

  void next_key() {
    std::unique_lock<std::mutex> lock(mutex_);
    if (script_.empty()) {
      waiting_ = true;
      idle_.notify_all();
      wake_.wait(lock, [this] { return !script_.empty() || stop_; });
      waiting_ = false;
      if (stop_) throw Stopped{};
    }
    fx.console.keys.push_back(script_.front());
    script_.pop_front();
  }

  void settle() {
    std::unique_lock<std::mutex> lock(mutex_);
    idle_.wait(lock, [this] { return finished_ || (waiting_ && script_.empty()); });
    screen.feed(std::string_view(fx.console.output).substr(fed_));
    fed_ = fx.console.output.size();
    caller.feed(std::string_view(fx.line.sent).substr(caller_fed_));
    caller_fed_ = fx.line.sent.size();
  }

  std::thread editor_;
  std::mutex mutex_;
  std::condition_variable wake_, idle_;
  std::deque<KeyCode> script_;
  bool waiting_ = false, finished_ = false, stop_ = false;
  std::exception_ptr failure_;
  std::size_t fed_ = 0, caller_fed_ = 0;
};

TEST_F(FormSession, RefusedJumpLeavesItsMessageOnRow16UntilTheNextKey) {
  start();
  EXPECT_EQ(row(17), "Command?");
  type("J");
  EXPECT_EQ(row(18), "Jump to record number:");
  EXPECT_EQ(screen.cursor_row(), 18);
  type("99\r");
  EXPECT_EQ(row(16), "No such record! High record is 11.");
  EXPECT_EQ(row(17), "Command?");
  expect_form_of_current_record("after the refused jump");
  type("+");
  EXPECT_EQ(row(16), "");
  EXPECT_EQ(row(18), "");
  EXPECT_EQ(ed.current_index, 1);
  expect_form_of_current_record("after the next key");
}

TEST_F(FormSession, FieldPromptOnRow18AndTheNewValueInTheForm) {
  start();
  type("N");
  EXPECT_EQ(row(18), "Name:");
  EXPECT_EQ(screen.cursor_row(), 18);
  EXPECT_EQ(screen.cursor_column(), 7);
  type("bo\r");
  EXPECT_EQ(row(4).substr(0, 16), "    [N]ame: Bo  ");
  expect_form_of_current_record("after the name entry");
  EXPECT_EQ(row(17), "Command?");
  type("\r");
  EXPECT_EQ(row(18), "");
}

TEST_F(FormSession, PrivilegePromptTakesRows18And19) {
  start();
  type("V");
  EXPECT_EQ(row(18), "Privilege ([T]wit, [D]isgrace, [N]ormal, [P]rivileged,");
  EXPECT_EQ(row(19), "           [E]xtra, [A]sst. Sysop, [S]ysop, [H]idden):");
  EXPECT_EQ(screen.cursor_row(), 19);
  type("a\r");
  // An Asst. Sysop's password is above the default limit: it disappears.
  expect_form_of_current_record("after the privilege entry");
  EXPECT_EQ(row(6), "    [P]ass:                                      [#]    Debit: $0.00");
  type("\r");
  EXPECT_EQ(row(18), "");
  EXPECT_EQ(row(19), "");
}

TEST_F(FormSession, SearchWritesRows19And20) {
  start();
  type("F");
  EXPECT_EQ(row(18), "Find who?");
  type("mith\r");
  EXPECT_EQ(row(19), "Searching for mith.");
  EXPECT_EQ(row(20), "");
  EXPECT_EQ(ed.current_index, 3);
  expect_form_of_current_record("after the search found a user");
  type("L");
  EXPECT_EQ(row(19), "Continuing search for mith.");
  EXPECT_EQ(row(20), "mith not found.");
  EXPECT_EQ(row(17), "Command?");
  expect_form_of_current_record("after the search found nobody else");
  type("\r");
  EXPECT_EQ(row(18), "");
  EXPECT_EQ(row(19), "");
  EXPECT_EQ(row(20), "");
}

TEST_F(FormSession, MenuFromRow21UnderTheForm) {
  start();
  type("?");
  EXPECT_EQ(row(20), "");
  EXPECT_EQ(row(21), " [+] Next   [F]ind          [Q]uit    e[X]pand off  [B]eginning");
  EXPECT_EQ(row(22), " [-] Prev   [L] Find again  [D]elete  [*] Menu      [Z] End");
  EXPECT_EQ(row(23), " [J]ump to  [!] Purge       [U]ndel   [E]nter new   [/] Edit #.BBS");
  EXPECT_EQ(row(24), " [@] Delete #.BBS");
  EXPECT_EQ(row(17), "Command?");
  expect_form_of_current_record("with the menu shown");
}

// Switched on from the maintenance menu, the form is drawn whole once and
// then kept up to date in place, exactly as with -F.
TEST_F(FormSession, FullScreenSwitchedOnFromTheMenu) {
  ed.full_screen = false;
  ed.start_expanded = false;
  start();
  type("*F");
  EXPECT_TRUE(ed.full_screen);
  expect_form_of_current_record("after switching full-screen mode on");
  type("++");
  EXPECT_EQ(ed.current_index, 2);
  expect_form_of_current_record("after two moves");
}

// What a command of the maintenance menu leaves under the form (its
// answers and prompts, the dots and "Done." of a pass) would stand there as
// if still true; the next command key clears it all.
TEST_F(FormSession, NothingTheMaintenanceMenuLeftOutlivesTheNextKey) {
  struct Case {
    const char* what;
    const char* keys;
    const char* left;  // a row that shows until the next key
  };
  const Case cases[] = {
      {"mark all", "*Dy", "Done."},
      {"unmark all", "*Uy", "Done."},
      {"privilege shift", "*Vn\rs\r1\r", "Done."},
      {"privilege shift given up", "*Vn\r\033\033", "What is the highest priv to change?"},
      {"wrong number of grades", "*Vn\rs\r9\r", "Incorrect number of grades; nothing done."},
      {"password limit", "*Ps\r", "What is the highest priv to show passwords for? s"},
  };
  start();
  for (const Case& c : cases) {
    type(c.keys);
    std::vector<std::string> rows = screen.rows();
    EXPECT_NE(std::find(rows.begin() + 17, rows.end(), c.left), rows.end()) << c.what << "\n"
                                                                            << screen.dump();
    EXPECT_EQ(row(17), "Command?") << c.what;
    type("\r");
    for (int r = 18; r <= 25; ++r)
      EXPECT_EQ(row(r), "") << c.what << ", row " << r << "\n" << screen.dump();
    expect_form_of_current_record(c.what);
  }
}

TEST_F(FormSession, ACallerOnTheLineSeesWhatTheConsoleShows) {
  ed.offline = false;
  start();
  type("J99\r");
  type("F");
  type("mith\r");
  type("+?");
  EXPECT_EQ(ed.current_index, 4);
  EXPECT_EQ(caller.rows(), screen.rows()) << "caller:\n"
                                          << caller.dump() << "console:\n"
                                          << screen.dump();
}

}  // namespace
