// SPDX-License-Identifier: MIT
// Find and find again over a scratch USER.BBS: the order the records are
// examined in, the progress dots, and what is current afterwards.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "editor/commands/commands.h"
#include "editor/commands/search.h"
#include "tests/editor/commands/command_session.h"

namespace {

// 40 users; the name holds "mith" at records 3 and 20 only.
struct SearchTest : ::testing::Test {
  CommandSession s;
  EditorState& ed = s.ed;
  void SetUp() override {
    std::vector<UserRecord> users = sample_users(40);
    set_text(users[3].name, "John Smith");
    set_text(users[20].name, "SMITHERS");
    write_users(USER_BBS, users);
    ASSERT_TRUE(s.open());
  }
  void go_to(std::int16_t n) {
    ASSERT_TRUE(load_record(ed, n));
    s.fake.console.output.clear();
  }
};

TEST_F(SearchTest, FindAndFindAgain) {
  struct Case {
    std::int16_t from;
    std::optional<std::string> typed;  // F with this entry, or L
    std::string pattern_before;
    std::int16_t current_after;
    CommandEnd end;
    std::string shown;
  };
  const Case cases[] = {
      {10, "mith", "", 3, CommandEnd::Return, "\r\nFind who? mith\r\nSearching for mith.\r\n"},
      {3, std::nullopt, "mith", 20, CommandEnd::Return, "\r\nContinuing search for mith.\r\n"},
      // Wraps around: 21 to 39 (a dot at 32), then 0 (a dot) to 3.
      {20, std::nullopt, "mith", 3, CommandEnd::Return, "\r\nContinuing search for mith..\r\n"},
      {10, "zzz", "mith", 10, CommandEnd::PromptAgain,
       "\r\nFind who? zzz\r\nSearching for zzz...\r\nzzz not found.\r\n"},
      // The current record is never found again.
      {20, std::nullopt, "smithers", 20, CommandEnd::PromptAgain,
       "\r\nContinuing search for smithers...\r\nsmithers not found.\r\n"},
      // From the last record, record 0 comes first.
      {39, std::nullopt, "user number0", 0, CommandEnd::Return,
       "\r\nContinuing search for user number0.\r\n"},
      {5, std::nullopt, "", 5, CommandEnd::PromptAgain, ""},
      {5, "", "mith", 5, CommandEnd::PromptAgain, "\r\nFind who? "},
  };
  for (const Case& c : cases) {
    go_to(c.from);
    ed.search_pattern = c.pattern_before;
    CommandEnd end;
    if (c.typed) {
      type_when_waiting(s.fake, *c.typed + "\r");
      end = find_command(ed);
    } else {
      end = find_again_command(ed);
    }
    std::string label = c.typed ? "F " + *c.typed : "L " + c.pattern_before;
    EXPECT_EQ(end, c.end) << label;
    EXPECT_EQ(s.fake.console.output, c.shown) << label;
    EXPECT_EQ(ed.current_index, c.current_after) << label;
    EXPECT_EQ(read_record(ed, ed.current_index), ed.current_record)
        << label << ": the current record is not the one on file";
  }
}

TEST_F(SearchTest, EmptyEntryKeepsThePattern) {
  ed.search_pattern = "mith";
  type_when_waiting(s.fake, "\033\033");
  EXPECT_EQ(find_command(ed), CommandEnd::PromptAgain);
  EXPECT_EQ(ed.search_pattern, "mith");
}

// A new user that was never written has no place in the file: the search
// passes over it, and never offers the record read before it in its place.
TEST_F(SearchTest, UnwrittenNewUserIsPassedOver) {
  go_to(3);
  append_record(ed);  // record 40, in memory only
  UserRecord blank = ed.current_record;
  type_when_waiting(s.fake, "zzz\r");
  EXPECT_EQ(find_command(ed), CommandEnd::PromptAgain);
  EXPECT_EQ(ed.current_index, 40);
  EXPECT_EQ(ed.current_record, blank);

  // Reading position 40 leaves record 39 in memory, which must not count
  // as a match at 40.
  go_to(39);
  ed.search_pattern = "number39";
  EXPECT_EQ(find_again_command(ed), CommandEnd::PromptAgain);
  EXPECT_EQ(ed.current_index, 39);
  EXPECT_EQ(text_of(ed.current_record.name), "User Number39");
}

}  // namespace
