// SPDX-License-Identifier: MIT
// The JSON of an export: every key of one type, a level as its number with
// its name beside it, and the import's check that a name still names its
// level.
#include "report_fixture.h"

namespace {

class JsonLevelsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    UserFields named{.name = "Bob \"B\" Lee\t", .password = "pw", .times_called = 7, .privilege = Normal,
                     .last_call = "01 Dec 26  10:00:00"};
    UserFields unnamed{.name = "Odd One", .help_level = 5, .privilege = 5};
    named.zero_hidden_bytes = unnamed.zero_hidden_bytes = true;
    write_file_bytes("USER.BBS", user_file_bytes({make_user(named), make_user(unnamed)}));
    original_ = read_file_bytes("USER.BBS");
    UserbbsRun run = userbbs({"export", "--format", "jsonl"});
    ASSERT_EQ(run.code, 0) << run.err;
    lines_ = run.out;
  }

  UserbbsRun import(const std::string& text) {
    write_file_bytes("in.jsonl", text);
    return userbbs({"import", "--format", "jsonl", "in.jsonl"});
  }

  static std::string replaced(std::string text, const std::string& from, const std::string& to) {
    std::size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
  }

  ScratchDir dir_;
  std::string original_, lines_;
};

TEST_F(JsonLevelsTest, ALevelIsItsNumberWithItsNameOrNullBeside) {
  EXPECT_EQ(lines_,
            "{\"record\":0,\"name\":\"Bob \\\"B\\\" Lee\\t\",\"address\":\"1 Main St\",\"password\":\"pw\","
            "\"times_called\":7,\"help_level\":6,\"help_level_name\":\"Novice\",\"tabs_sent\":0,\"last_msg_area\":1,"
            "\"graphics\":false,\"more\":false,\"lore\":true,\"clear_screen\":false,\"other_option_bits\":0,"
            "\"privilege\":2,\"privilege_name\":\"Normal\",\"last_call_date\":\"01 Dec 26  10:00:00\","
            "\"last_call_iso\":\"2026-12-01\",\"time_today\":0,\"status_flags\":0,\"upload_kb\":0,\"download_kb\":0,"
            "\"download_today_kb\":0,\"last_file_area\":1,\"screen_width\":80,\"screen_height\":24,"
            "\"credit_cents\":0,\"debit_cents\":0,\"hidden_bytes\":\"|||||\"}\n"
            "{\"record\":1,\"name\":\"Odd One\",\"address\":\"1 Main St\",\"password\":\"\",\"times_called\":0,"
            "\"help_level\":5,\"help_level_name\":null,\"tabs_sent\":0,\"last_msg_area\":1,\"graphics\":false,"
            "\"more\":false,\"lore\":true,\"clear_screen\":false,\"other_option_bits\":0,\"privilege\":5,"
            "\"privilege_name\":null,\"last_call_date\":\"\",\"last_call_iso\":\"\",\"time_today\":0,"
            "\"status_flags\":0,\"upload_kb\":0,\"download_kb\":0,\"download_today_kb\":0,\"last_file_area\":1,"
            "\"screen_width\":80,\"screen_height\":24,\"credit_cents\":0,\"debit_cents\":0,"
            "\"hidden_bytes\":\"|||||\"}\n");
}

// The number counts; a name that does not agree with it is refused rather
// than dropped, and one that agrees in another case, or none, is fine.
TEST_F(JsonLevelsTest, ANameThatNoLongerNamesItsLevelIsRefused) {
  struct Case {
    std::string from, to, problem;
  } refused[] = {
      {"\"privilege\":2,", "\"privilege\":10,",
       "line 1, privilege_name: 'Normal' does not name privilege 10 (Sysop); privilege counts: change both, or "
       "leave privilege_name out"},
      {"\"privilege_name\":\"Normal\"", "\"privilege_name\":null",
       "line 1, privilege_name: null does not name privilege 2 (Normal); privilege counts: change both, or leave "
       "privilege_name out"},
      {"\"privilege\":5,\"privilege_name\":null", "\"privilege\":5,\"privilege_name\":\"Normal\"",
       "line 2, privilege_name: 'Normal' does not name privilege 5, which has no name; privilege counts: change "
       "both, or leave privilege_name out"},
      {"\"help_level_name\":\"Novice\"", "\"help_level_name\":\"Expert\"",
       "line 1, help_level_name: 'Expert' does not name help_level 6 (Novice); help_level counts: change both, or "
       "leave help_level_name out"},
      {"\"privilege_name\":\"Normal\"", "\"privilege_name\":2", "line 1, privilege_name: not a text or null"},
      {"\"privilege_name\":\"Normal\"", "\"privilege_name\":\"Normal\",\"privilege_name\":\"Normal\"",
       "line 1, privilege_name: given twice"},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.to);
    UserbbsRun run = import(replaced(lines_, c.from, c.to));
    EXPECT_EQ(run.code, 1);
    EXPECT_NE(run.err.find(c.problem + "\n"), std::string::npos) << run.err;
    EXPECT_TRUE(read_file_bytes("USER.BBS") == original_);
  }
  struct Taken {
    std::string from, to;
    std::int16_t privilege;
  } taken[] = {
      {"\"privilege_name\":\"Normal\"", "\"privilege_name\":\"NORMAL\"", Normal},
      {",\"privilege_name\":\"Normal\"", "", Normal},
      {"\"privilege\":2,\"privilege_name\":\"Normal\"", "\"privilege\":10,\"privilege_name\":\"Sysop\"", Sysop},
      // What exports wrote before levels had numbers of their own.
      {"\"privilege\":2,\"privilege_name\":\"Normal\"", "\"privilege\":\"Sysop\"", Sysop},
      {"\"privilege\":2,\"privilege_name\":\"Normal\"", "\"privilege\":\"t\"", Twit},
  };
  for (const Taken& t : taken) {
    SCOPED_TRACE(t.to);
    UserbbsRun run = import(replaced(lines_, t.from, t.to));
    ASSERT_EQ(run.code, 0) << run.err;
    const std::string now = read_file_bytes("USER.BBS");
    EXPECT_EQ(decode_record(reinterpret_cast<const unsigned char*>(now.data())).privilege, t.privilege);
    write_file_bytes("USER.BBS", original_);
  }
}

}  // namespace
