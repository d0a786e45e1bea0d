// SPDX-License-Identifier: MIT
// Keys that come faster than the editor writes, at the console and from a
// caller: a text prompt keeps every one of them, in order; at the command
// prompt, in the menu and at a yes/no question keys that come together (a
// paste) run nothing, while keys typed one at a time work as ever.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "editor/line_input.h"
#include "tests/editor/commands/command_session.h"

namespace {

using Users = std::vector<UserRecord>;
using Pieces = std::vector<std::string>;

// Runs the main loop with each piece typed all at once, one piece per wait
// for a key, at the console or on the caller's line.
bool run_pieces(CommandSession& s, const Pieces& pieces, TypedAt where) {
  if (where == TypedAt::Line) s.ed.offline = false;
  type_pieces_when_waiting(s.fake, pieces, {.where = where});
  try {
    main_loop(s.ed);
  } catch (const UserTimedOut&) {
    return false;
  }
  return true;
}

const char* place(TypedAt where) { return where == TypedAt::Line ? "line" : "console"; }

template <std::size_t Width>
void edited(TextField<Width>& field, std::string_view text) {
  field.fill('\0');
  set_text(field, text);
}

// Forty keys in one write: each prompt takes all of them that fit, as if
// they had been typed one by one.
TEST(FastKeys, ABurstArrivesWholeInATextPrompt) {
  const std::string burst = "hans van der berg of the old mill lane 7";
  ASSERT_EQ(burst.size(), 40u);
  struct Case {
    char command;
    void (*change)(Users&);
  };
  const Case cases[] = {
      {'N', [](Users& u) { edited(u[0].name, "Hans Van Der Berg Of The Old Mill La"); }},
      {'A', [](Users& u) { edited(u[0].address, "Hans Van Der Berg Of The Old Mill La"); }},
      {'P', [](Users& u) { edited(u[0].password, "Hans Van Der Be"); }},
  };
  for (TypedAt where : {TypedAt::Console, TypedAt::Line}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(place(where)) + " " + c.command);
      CommandSession s;
      Users users = sample_users(2);
      write_users(USER_BBS, users);
      ASSERT_TRUE(s.open());
      ASSERT_TRUE(run_pieces(s, {std::string(1, c.command), burst + "\r", "+", "q"}, where));
      c.change(users);
      EXPECT_TRUE(file_holds(USER_BBS, users));
    }
    SCOPED_TRACE(std::string(place(where)) + " F");
    CommandSession s;
    write_users(USER_BBS, sample_users(2));
    ASSERT_TRUE(s.open());
    ASSERT_TRUE(run_pieces(s, {"F", burst + "\r", "q"}, where));
    EXPECT_EQ(s.ed.search_pattern, burst.substr(0, 35));
  }
}

// The rest of a burst after its RETURN is dropped, as a paste's rest is: it
// runs no command either.
TEST(FastKeys, KeysAfterTheReturnOfABurstAreDropped) {
  for (TypedAt where : {TypedAt::Console, TypedAt::Line}) {
    SCOPED_TRACE(place(where));
    CommandSession s;
    Users users = sample_users(2);
    write_users(USER_BBS, users);
    ASSERT_TRUE(s.open());
    ASSERT_TRUE(run_pieces(s, {"N", "ann\rD+", "+", "q"}, where));
    edited(users[0].name, "Ann");
    EXPECT_TRUE(file_holds(USER_BBS, users));
  }
}

// A paste where one key is the answer runs nothing and answers nothing;
// the same keys one at a time do what they say.
TEST(FastKeys, APasteAtAOneKeyPromptRunsNothing) {
  struct Case {
    const char* what;
    Pieces pieces;
    bool changed;  // record 0 marked, or every record marked
  };
  const Case cases[] = {
      {"at the command prompt", {"Dear Sysop, +please", "q"}, false},
      {"one key at a time", {"D", "+", "q"}, true},
      {"an arrow is one key, not a paste", {"D", "\033[A", "+", "q"}, true},
      {"in the menu", {"*", "DY", "Q", "q"}, false},
      {"at a yes/no question", {"*", "D", "Yes", "N", "q"}, false},
      {"the menu one key at a time", {"*", "D", "Y", "q"}, true},
  };
  for (TypedAt where : {TypedAt::Console, TypedAt::Line}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(place(where)) + ": " + c.what);
      CommandSession s;
      const Users users = sample_users(3);
      write_users(USER_BBS, users);
      ASSERT_TRUE(s.open());
      ASSERT_TRUE(run_pieces(s, c.pieces, where)) << s.shown();
      EXPECT_EQ(!file_holds(USER_BBS, users), c.changed) << s.shown();
      EXPECT_EQ(s.ed.record_count, 3) << "a pasted E made a new user";
    }
  }
}

// A caller's terminal sends its editing keys as escape sequences, each in
// one piece; line input takes them as the console's keys.
TEST(FastKeys, ACallersEditingKeysActAsTheConsoles) {
  struct Case {
    const char* what;
    Pieces keys;
    std::string entered;
  };
  const std::string home[] = {"\033[1~", "\033[H", "\033OH", "\033[7~"};
  const std::string end[] = {"\033[4~", "\033[F", "\033OF", "\033[K"};
  // clang-format off
  std::vector<Case> cases = {
      {"Delete", {"abc", "\033[D", "\033[D", "\033[3~", "\r"}, "ac"},
      {"Insert", {"abc", "\033[D", "\033[2~", "X", "\r"}, "abXc"},
      {"arrows in application mode", {"abc", "\033OD", "\033OD", "\033OC", "X", "\r"}, "abX"},
      {"Up and Down do nothing", {"ab", "\033[A", "\033OB", "c", "\r"}, "abc"},
      {"unknown sequences are dropped whole", {"a", "\033[1;5C", "\033[15~", "\033[Z", "b", "\r"}, "ab"},
  };
  // clang-format on
  for (const std::string& key : home) cases.push_back({"Home", {"abc", key, "X", "\r"}, "Xbc"});
  for (const std::string& key : end)
    cases.push_back({"End", {"abc", "\001", key, "X", "\r"}, "abcX"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeEditor f;
    f.ed.offline = false;
    type_pieces_when_waiting(f, c.keys, {.where = TypedAt::Line, .after = AfterKeys::KeepWaiting});
    std::string dest(36, '\0');
    EXPECT_EQ(line_input(f.ed, 36, dest.data(), nullptr), LineEnd::Entered);
    EXPECT_EQ(std::string(dest.c_str()), c.entered);
    EXPECT_EQ(f.console.output.find('~'), std::string::npos);
  }
  // ESC twice cancels, once the second ESC has waited for the rest of a
  // sequence in vain.
  FakeEditor f;
  f.ed.offline = false;
  type_pieces_when_waiting(f, {"ab", "\033\033"},
                           {.where = TypedAt::Line, .after = AfterKeys::KeepWaiting});
  char dest[36] = "OLD";
  EXPECT_EQ(line_input(f.ed, 36, dest, nullptr), LineEnd::NothingEntered);
  EXPECT_STREQ(dest, "OLD");
}

}  // namespace
