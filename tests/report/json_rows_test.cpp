// SPDX-License-Identifier: MIT
// The JSON of an export: every key of one type, a level as its number with
// its name beside it, and the import's check that a name still names its
// level.
#include "report_fixture.h"

#include "report/transfer.h"
#include "tests/support/json_readers.h"

namespace {

class JsonLevelsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    UserFields named{.name = "Bob \"B\" Lee\t",
                     .password = "pw",
                     .times_called = 7,
                     .privilege = Normal,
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

  ScratchDir dir_;
  std::string original_, lines_;
};

TEST_F(JsonLevelsTest, ALevelIsItsNumberWithItsNameOrNullBeside) {
  EXPECT_EQ(
      lines_,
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
      {"\"privilege_name\":\"Normal\"", "\"privilege_name\":2",
       "line 1, privilege_name: not a text or null"},
      {"\"privilege_name\":\"Normal\"",
       "\"privilege_name\":\"Normal\",\"privilege_name\":\"Normal\"",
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
      {"\"privilege\":2,\"privilege_name\":\"Normal\"",
       "\"privilege\":10,\"privilege_name\":\"Sysop\"", Sysop},
      // What exports wrote before levels had numbers of their own.
      {"\"privilege\":2,\"privilege_name\":\"Normal\"", "\"privilege\":\"Sysop\"", Sysop},
      {"\"privilege\":2,\"privilege_name\":\"Normal\"", "\"privilege\":\"t\"", Twit},
  };
  for (const Taken& t : taken) {
    SCOPED_TRACE(t.to);
    UserbbsRun run = import(replaced(lines_, t.from, t.to));
    ASSERT_EQ(run.code, 0) << run.err;
    const std::string now = read_file_bytes("USER.BBS");
    EXPECT_EQ(decode_record(reinterpret_cast<const unsigned char*>(now.data())).privilege,
              t.privilege);
    write_file_bytes("USER.BBS", original_);
  }
}

// The own reader takes the JSON an export writes, and valid JSON written
// otherwise, as nlohmann-json's parser does: the same rows, and where it
// stops, the same problems.  What it gives up on is read again by
// nlohmann-json, so an input may be left to it, never read differently.
TEST(JsonReaders, TheOwnReaderReadsAsNlohmannJsonDoes) {
  const std::string board = random_records(50, 9);
  std::string exported = export_text(board, ExportFormat::Json);
  const std::string lines = export_text(board, ExportFormat::JsonLines);
  const std::string one =
      "[{\"record\":0,\"name\":\"Al\",\"times_called\":5,\"graphics\":true,\"privilege\":2,"
      "\"privilege_name\":\"Normal\",\"help_level_name\":null}]";
  auto with = [&](const std::string& from, const std::string& to) {
    return replaced(one, from, to);
  };
  struct Case {
    std::string text;
    bool own_reads;  // false: the own reader may leave it to nlohmann-json
  } cases[] = {
      {exported, true},
      {one, true},
      {" \r\n[\n\t{ \"name\" : \"Al\" ,\n\"record\":0 } , {}\n]\n", true},
      {with("\"Al\"", "\"A\\u006c\\/\\\"\\\\\\b\\f\\n\\r\\t\\u00e9\\u0000\""), true},
      {with("\"name\"", "\"n\\u0061me\""), true},
      {with("\"Al\"", "\"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\""), true},
      {with(":5,", ":-0,"), true},
      {with(":5,", ":-123456789012345678,"), true},
      {with(":5,", ":1234567890123456789,"), false},
      {with(":5,", ":18446744073709551616,"), false},
      {with(":5,", ":5.0,"), false},
      {with(":5,", ":5e1,"), false},
      {with(":5,", ":null,"), true},
      {with(":5,", ":\"5\","), true},
      {with("true", "false"), true},
      {with("\"name\":\"Al\"", "\"nick\":\"Al\""), true},
      {with("\"name\":\"Al\"", "\"name\":\"Al\",\"name\":\"Bo\""), true},
      {with(":5,", ":[5],"), true},
      {with(":5,", ":{\"a\":5},"), true},
      {"[5]", true},
      {"{\"name\":\"x\"}", true},
      {"[]", true},
      {std::string(1000, '['), true},
      {"\xEF\xBB\xBF" + one, false},
      {one + "x", false},
      {one + "]", false},
      {with("\"Al\"", "\"A\xFF\""), false},
      {with("\"Al\"", "\"A\xED\xA0\x80\""), false},
      {with("\"Al\"", "\"A\\ud83d\\ude00\""), false},
      {with("\"Al\"", "\"A\\ud83d\""), false},
      {with("\"Al\"", "\"A\nl\""), false},
      {with("\"Al\"", "\"A\\x\""), false},
      {with(":5,", ":05,"), false},
      {with(":5,", ":+5,"), false},
      {with("true", "tru"), false},
      {with("true", "truex"), false},
      {with(",\"graphics\"", "\"graphics\""), false},
      {with("}]", "]"), false},
      {"", false},
      {"[", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 120));
    const JsonReading own = read_json(c.text, JsonLayout::Array, JsonReader::Own);
    if (c.own_reads) {
      EXPECT_TRUE(own.read || !own.problems.empty()) << "the own reader gave up";
    }
    if (own.read || !own.problems.empty()) {
      EXPECT_EQ(own, read_json(c.text, JsonLayout::Array, JsonReader::Nlohmann));
    }
  }
  const JsonReading own_lines = read_json(lines, JsonLayout::Lines, JsonReader::Own);
  EXPECT_TRUE(own_lines.read);
  EXPECT_EQ(own_lines, read_json(lines, JsonLayout::Lines, JsonReader::Nlohmann));
  EXPECT_EQ(own_lines.rows.size(), 50u);
}

// The import reads an export's own rows straight into their records;
// whatever the own reader reads, the import takes it as it takes
// nlohmann-json's reading of the same text: the same records, facts and
// problems, against an empty USER.BBS and against the board itself (whose
// unchanged users are kept as references to it).
TEST(JsonReaders, TheImportTakesTheOwnReadersRowsAsItTakesNlohmannJsons) {
  const std::string board = varied_board();
  const std::string exported = export_text(board, ExportFormat::Json);
  const std::string lines = export_text(board, ExportFormat::JsonLines);
  // Each edit as the text it changes and the text it becomes; none: the
  // export as it is.
  const std::pair<std::string, std::string> edits[] = {
      {"", ""},
      {"\"User 0\"", "\"J\u00fcrgen\""},
      {"\"User 0\"", "\"J\xC3\xBCrgen\""},
      {"\"User 0\"", "\"" + std::string(36, 'x') + "\""},
      {"\"privilege\":8,", "\"privilege\":10,"},
      {"\"privilege_name\":\"Asst. Sysop\"", "\"privilege_name\":\"asst. sysop\""},
      {"\"privilege_name\":\"Twit\"", "\"privilege_name\":\"Tw1t\""},
      {"\"privilege_name\":null", "\"privilege_name\":\"Normal\""},
      {"\"times_called\":65535", "\"times_called\":65536"},
      {"\"credit_cents\":-32768", "\"credit_cents\":-0"},
      {"\"record\":1,", "\"record\":-1,"},
      {"\"record\":1,", "\"record\":100000,"},
      {"\"last_msg_area\":1,", "\"last_msg_area\":" + std::string(30, '3') + ","},
      {"\"last_call_iso\":\"2026-12-01\"", "\"last_call_iso\":\"2026-12-02\""},
      {"\"hidden_bytes\":\"|||||\"", "\"hidden_bytes\":\"ff|||||\""},
      {"\"graphics\":false", "\"graphics\":0"},
  };
  for (const auto& [from, to] : edits) {
    const std::string text = from.empty() ? exported : replaced(exported, from, to);
    for (std::string_view old : {std::string_view(), std::string_view(board)}) {
      SCOPED_TRACE(to);
      const ImportTaken own = import_json_by(text, JsonLayout::Array, JsonReader::Own, old);
      EXPECT_EQ(own, import_json_by(text, JsonLayout::Array, JsonReader::Nlohmann, old));
    }
  }
  const ImportTaken own = import_json_by(exported, JsonLayout::Array, JsonReader::Own, board);
  EXPECT_TRUE(own.ok);
  EXPECT_EQ(own.facts.size(), 26u);
  const ImportTaken own_lines = import_json_by(lines, JsonLayout::Lines, JsonReader::Own, board);
  EXPECT_EQ(own_lines, import_json_by(lines, JsonLayout::Lines, JsonReader::Nlohmann, board));
  EXPECT_EQ(own_lines.records, own.records);
}

// Rows read and prepared ahead by threads are the rows read one by one:
// the same records, facts and problems, whatever the pieces' size, the
// layout, and the rows between the plain ones (an edited text, a refused
// row, a blank line, a line end of two bytes, the array's last row, an
// input cut short or given up on).
TEST(JsonReaders, RowsReadAheadAreTheRowsReadOneByOne) {
  const std::string board = varied_board() + random_records(300, 21);
  const std::string array = export_text(board, ExportFormat::Json);
  const std::string lines = export_text(board, ExportFormat::JsonLines);
  const std::pair<std::string, std::string> edits[] = {
      {"", ""},
      {"\"User 0\"", "\"J\\u00fcrgen\""},
      {"\"privilege\":8,", "\"privilege\":10,"},
      {"\"record\":1,", "\"record\":\"x\","},
      {"\"last_call_iso\":\"2026-12-01\"", "\"last_call_iso\":\"2026-12-02\""},
      {"},\n{\"record\":3,", "},\n\n \t{\"record\":3,"},
      {"},\n{\"record\":4,", "},\r\n{\"record\":4,"},
      {"},\n{\"record\":9,", "}, {\"record\":9,"},
      {"},\n{\"record\":12,", "},\n{\"record\":12,\"name\":\"\xFF\","},
  };
  const ReadAhead aheads[] = {{1, 1}, {3, 64}, {2, 700}, {4, 5000}, {8, 1 << 20}};
  for (const auto& [from, to] : edits) {
    for (const JsonLayout layout : {JsonLayout::Array, JsonLayout::Lines}) {
      const std::string* whole = layout == JsonLayout::Array ? &array : &lines;
      // A JSON line has no comma after its object.
      const auto in_layout = [&](std::string edit) {
        if (layout == JsonLayout::Lines)
          for (std::size_t at; (at = edit.find("},")) != std::string::npos;) edit.erase(at + 1, 1);
        return edit;
      };
      const std::string text = from.empty() ? *whole
                                            : replaced(*whole, in_layout(from), in_layout(to));
      for (const std::string& input : {text, text.substr(0, text.size() * 2 / 3)}) {
        for (std::string_view old : {std::string_view(), std::string_view(board)}) {
          const ImportTaken one_by_one =
              import_json_by(input, layout, JsonReader::Own, old, ReadAhead{});
          for (const ReadAhead& ahead : aheads) {
            SCOPED_TRACE(to + ", " + std::to_string(ahead.threads) + " threads, pieces of " +
                         std::to_string(ahead.piece_bytes) +
                         (input.size() < text.size() ? ", cut short" : ""));
            EXPECT_EQ(import_json_by(input, layout, JsonReader::Own, old, ahead), one_by_one);
          }
        }
      }
    }
  }
  // A whole export, read ahead, gives back the board.
  const ImportTaken read =
      import_json_by(array, JsonLayout::Array, JsonReader::Own, board, ReadAhead{3, 4096});
  EXPECT_TRUE(read.ok);
  EXPECT_EQ(read.facts.size(), board.size() / RECORD_SIZE);
  EXPECT_TRUE(std::all_of(read.facts.begin(), read.facts.end(),
                          [](const RowFacts& f) { return f.stored == -1; }));
}

}  // namespace
