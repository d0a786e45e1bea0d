// SPDX-License-Identifier: MIT
// The maintenance menu: mark and unmark all, the privilege shift, and
// switching between USER.BBS and USER.OLD.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "common/vocabulary.h"
#include "tests/editor/commands/command_session.h"
#include "tests/support/fault_plan.h"

namespace {

using Users = std::vector<UserRecord>;

void set_mark(UserRecord& r, bool on) {
  if (on) {
    r.status_flags |= STATUS_MARK;
  } else {
    r.status_flags &= static_cast<std::uint16_t>(~STATUS_MARK);
  }
}

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

TEST(MaintenanceSession, MarkAndUnmarkAll) {
  struct Case {
    const char* keys;   // followed by Q
    int marks;          // -1 unchanged, 0 all clear, 1 all set
    const char* shown;  // "" when the pass must not run
  };
  // clang-format off
  const Case cases[] = {
      {"MDy", 1, "Delete all users in USER.BBS. Are you sure? \r\n"
                 "Deleting all users...\r\nDone.\r\n"},
      {"MUy", 0, "Undelete all users in USER.BBS. Are you sure? \r\n"
                 "Undeleting all users...\r\nDone.\r\n"},
      {"MDn", -1, ""},
      {"MSy", -1, ""},  // there is nothing to select in USER.BBS
      {"md" "Y", 1, "Deleting all users...\r\nDone.\r\n"},
      // A new user that was never written is no record to mark or copy.
      {"EMDy", 1, "Deleting all users...\r\nDone.\r\n"},
  };
  // clang-format on
  for (const Case& c : cases) {
    CommandSession s;
    Users users = sample_users(17);
    set_mark(users[5], true);
    set_mark(users[9], true);
    write_users(USER_BBS, users);
    ASSERT_TRUE(s.open());
    ASSERT_TRUE(s.run(std::string(c.keys) + "Q")) << c.keys;
    if (c.marks >= 0)
      for (UserRecord& r : users) set_mark(r, c.marks == 1);
    EXPECT_TRUE(file_holds(USER_BBS, users)) << c.keys;
    if (*c.shown) {
      EXPECT_TRUE(contains(s.shown(), c.shown)) << c.keys << "\n" << s.shown();
    } else {
      EXPECT_FALSE(contains(s.shown(), "all users.")) << c.keys;
    }
  }
}

// The pass leaves the editor on its record, which takes the pass's change
// like every other: a later write-back of it must not take the mark away.
TEST(MaintenanceSession, MarkAllKeepsTheCurrentRecord) {
  CommandSession s;
  Users users = sample_users(17);
  write_users(USER_BBS, users);
  ASSERT_TRUE(s.open());
  ASSERT_TRUE(s.run("J9\rMDyQ"));
  EXPECT_EQ(s.ed.current_index, 9);
  EXPECT_EQ(text_of(s.ed.current_record.name), "User Number9");
  EXPECT_TRUE(s.ed.current_record.status_flags & STATUS_MARK);
  s.ed.record_changed = true;
  write_back(s.ed);
  for (UserRecord& r : users) set_mark(r, true);
  EXPECT_TRUE(file_holds(USER_BBS, users));
}

TEST(MaintenanceSession, SelectAllInTheOldFile) {
  CommandSession s;
  Users old = sample_users(3);
  write_users(USER_BBS, sample_users(1));
  write_users(USER_OLD, old);
  ASSERT_TRUE(s.open());
  ASSERT_TRUE(s.run("MOMDyMSyQ"));
  EXPECT_TRUE(contains(s.shown(),
                       "Select all users in USER.OLD. Are you sure? \r\n"
                       "Selecting all users..\r\nDone.\r\n"));
  EXPECT_FALSE(contains(s.shown(), "Delete all users"));
  for (UserRecord& r : old) set_mark(r, true);
  EXPECT_TRUE(file_holds(USER_OLD, old));
}

TEST(MaintenanceSession, PrivilegeShift) {
  const std::int16_t start[] = {AsstSysop, Hidden, Twit, Normal, Sysop, 3, Disgrace};
  struct Case {
    const char* keys;  // followed by Q
    std::vector<std::int16_t> after;
    const char* shown;
  };
  const Case cases[] = {
      {"MVa\ra\r2\r", {Hidden, Hidden, Twit, Normal, Sysop, 3, Disgrace}, "\r\nDone.\r\n"},
      {"MVh\rh\r-1\r", {AsstSysop, Sysop, Twit, Normal, Sysop, 3, Disgrace}, "\r\nDone.\r\n"},
      {"MVt\rt\r-3\r", {AsstSysop, Hidden, Twit, Normal, Sysop, 3, Disgrace}, "\r\nDone.\r\n"},
      {"MVd\rd\r-7\r", {AsstSysop, Hidden, Twit, Normal, Sysop, 3, Twit}, "\r\nDone.\r\n"},
      // High then low is the same range; the odd value inside it moves too.
      {"MVs\rn\r1\r", {Sysop, Hidden, Twit, Privileged, Hidden, Extra, Disgrace}, "\r\nDone.\r\n"},
      {"MVn\rn\r8\r", {start, start + 7}, "Incorrect number of grades; nothing done.\r\n"},
      {"MVn\rn\r--2\r", {start, start + 7}, "Incorrect number of grades; nothing done.\r\n"},
      {"MVn\rn\r3-\r", {AsstSysop, Hidden, Twit, AsstSysop, Sysop, 3, Disgrace}, "\r\nDone.\r\n"},
      {"MVn\r\r", {start, start + 7}, ""},
      // After a new user that was never written, the last position holds
      // no record, and no copy of the one before it is shifted into it.
      {"EMVd\rs\r1\r", {Sysop, Hidden, Twit, Privileged, Hidden, Extra, Normal}, "\r\nDone.\r\n"},
  };
  for (const Case& c : cases) {
    CommandSession s;
    Users users;
    for (std::int16_t p : start) users.push_back(sample_user("Some One", p));
    write_users(USER_BBS, users);
    ASSERT_TRUE(s.open());
    ASSERT_TRUE(s.run(std::string(c.keys) + "Q")) << c.keys;
    for (std::size_t i = 0; i < users.size(); ++i) users[i].privilege = c.after[i];
    EXPECT_TRUE(file_holds(USER_BBS, users)) << c.keys;
    EXPECT_TRUE(contains(s.shown(), "What is the lowest priv to change? ")) << c.keys;
    if (*c.shown) {
      EXPECT_TRUE(contains(s.shown(), c.shown)) << c.keys;
    } else {
      EXPECT_FALSE(contains(s.shown(), "Done.")) << c.keys;
    }
  }
}

// A write or read that fails half-way through a pass stops it: the records
// before it keep their change, the rest stay as they were, and nobody is
// told "Done.".
TEST(MaintenanceSession, FailedOperationStopsAPass) {
  struct Case {
    const char* keys;
    file_io::Op op;
    std::function<void(UserRecord&)> change;
  };
  const Case cases[] = {
      {"MDy", file_io::Op::Write, [](UserRecord& r) { set_mark(r, true); }},
      {"MVn\rn\r1\r", file_io::Op::Write, [](UserRecord& r) { r.privilege = Privileged; }},
      {"MDy", file_io::Op::Read, [](UserRecord& r) { set_mark(r, true); }},
  };
  for (const Case& c : cases) {
    CommandSession s;
    Users users = sample_users(4);
    write_users(USER_BBS, users);
    ASSERT_TRUE(s.open());
    file_io::reset_counters();
    file_io::set_fault_plan({2, c.op});
    ASSERT_TRUE(s.run(std::string(c.keys) + "Q")) << c.keys;
    file_io::set_fault_plan({});
    c.change(users[0]);
    EXPECT_TRUE(file_holds(USER_BBS, users)) << c.keys;
    EXPECT_TRUE(contains(s.shown(),
                         "Stopped at record 1; it and the records after it are "
                         "unchanged.\r\n"))
        << c.keys << "\n"
        << s.shown();
    EXPECT_FALSE(contains(s.shown(), "Done.")) << c.keys;
    EXPECT_EQ(s.ed.current_index, 0) << c.keys;
  }
}

TEST(MaintenanceSession, MissingOldFileKeepsEverything) {
  CommandSession s;
  Users users = sample_users(3);
  write_users(USER_BBS, users);
  ASSERT_TRUE(s.open());
  // The mark on record 1 is written before the attempt; afterwards the
  // editor is still on record 1, so + leads to record 2.
  ASSERT_TRUE(s.run("+DMO+DQ"));
  EXPECT_TRUE(contains(s.shown(),
                       "Process USER.OLD.\r\nUSER.OLD does not exist. "
                       "Returning to USER.BBS.\r\n"));
  EXPECT_FALSE(file_io::file_exists(USER_OLD));
  set_mark(users[1], true);
  set_mark(users[2], true);
  EXPECT_TRUE(file_holds(USER_BBS, users));
  EXPECT_TRUE(s.ed.main_file_mode);
  EXPECT_EQ(s.ed.open_file_name, USER_BBS);
}

TEST(MaintenanceSession, SwitchToOldFileAndBack) {
  CommandSession s;
  Users users = sample_users(3);
  Users old = sample_users(2);
  write_users(USER_BBS, users);
  write_users(USER_OLD, old);
  ASSERT_TRUE(s.open());
  // Pending marks are written before each switch; the password limit
  // survives the switch.
  ASSERT_TRUE(s.run("+DMPt\rMO+SMOMQQ"));
  EXPECT_TRUE(contains(s.shown(), "Process USER.OLD.\r\nFile size is 2 records.\r\n"));
  EXPECT_TRUE(contains(s.shown(), "Select\r\n"));
  EXPECT_TRUE(contains(s.shown(), "Process USER.BBS.\r\nFile size is 3 records.\r\n"));
  EXPECT_TRUE(contains(s.shown(),
                       "Currently processing USER.BBS.\r\n"
                       "     [F]ull-screen mode toggle (now TTY)\r\n"
                       "     [D]elete all users in USER.BBS\r\n"
                       "     [U]ndelete all users in USER.BBS\r\n"
                       "     [O] Process USER.OLD\r\n"
                       "     [P]assword max display (currently Twit)\r\n"
                       "     Pri[V]ilege change for all users\r\n"
                       "     [Q]uit menu\r\n"
                       "Menu command? Quit Menu\r\n\r\n"));
  set_mark(users[1], true);
  set_mark(old[1], true);
  EXPECT_TRUE(file_holds(USER_BBS, users));
  EXPECT_TRUE(file_holds(USER_OLD, old));
  EXPECT_TRUE(s.ed.main_file_mode);
  EXPECT_EQ(s.ed.current_index, 0);
  EXPECT_EQ(s.ed.password_limit, Twit);
}

TEST(MaintenanceSession, FullScreenToggle) {
  CommandSession s;
  write_users(USER_BBS, sample_users(2));
  ASSERT_TRUE(s.open());
  // Into full screen and back to TTY, then quit.
  ASSERT_TRUE(s.run("MFMFQ"));
  EXPECT_TRUE(contains(s.shown(), "Menu command? \033[0;1f\033[0K\033[1;1f\033[0K"));
  EXPECT_TRUE(contains(s.shown(), "Entering menu...\r\n\033[17;1f\033[0K"));
  EXPECT_TRUE(contains(s.shown(), "\r\nFull-screen mode now off (TTY mode enabled).\r\n\r\n"));
  EXPECT_FALSE(s.ed.full_screen);
}

}  // namespace
