// SPDX-License-Identifier: MIT
// An import that finds any problem says "line N, field: why" for each,
// writes nothing and exits 1; hostile input is refused the same way.
#include <filesystem>

#include "report_fixture.h"

namespace {

// Starts every test from a two-user board and good CSV and JSON exports of it, then imports text
// with damage edited in. Most cases are rows of a table that go through expect_refused, which
// checks the exit code, the named problem, the untouched user file and the folder's contents.
// Tests that need the whole error output, or only its shape, run the import themselves. As the
// edits work on exports held in memory, no case builds on the damage of the one before.
class ImportRefusalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Hidden bytes all zero: each row's hidden_bytes column is then the
    // ",|||||" that the cases edit.
    UserFields bob = user_spec("Bob Lee", 2, "01 Dec 26"), ann = user_spec("Ann Sun", 4, "");
    bob.zero_hidden_bytes = ann.zero_hidden_bytes = true;
    write_file_bytes("USER.BBS", user_file_bytes({make_user(bob), make_user(ann)}));
    original_ = read_file_bytes("USER.BBS");
    // An ASSERT, since the later edits would mean nothing without a good export. Both exports stay
    // on disk, so they belong to the file list that expect_refused demands.
    ASSERT_EQ(userbbs({"export", "-o", "good.csv"}).code, 0);
    ASSERT_EQ(userbbs({"export", "--format", "json", "-o", "good.json"}).code, 0);
    csv_ = read_file_bytes("good.csv");
    json_ = read_file_bytes("good.json");
  }

  // Imports text and expects a refusal naming `problem` that changed nothing.
  void expect_refused(const std::string& text, const std::string& format,
                      const std::string& problem) {
    // Written over for each case under the same name, so a loop of cases never adds a file to the
    // folder.
    write_file_bytes("bad.in", text);
    UserbbsRun run = userbbs({"import", "--format", format, "bad.in"});
    EXPECT_EQ(run.code, 1);
    // The added line feed pins the end of the message: a problem that goes on with further words
    // does not match. What comes before it is left open, so other problems may be reported too.
    EXPECT_NE(run.err.find(problem + "\n"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("Nothing imported from bad.in; USER.BBS was left as it was.\n"),
              std::string::npos);
    // Compared inside EXPECT_TRUE so that a failure does not print two binary user files.
    EXPECT_TRUE(read_file_bytes("USER.BBS") == original_);
    // The whole set is compared, so a temporary or backup file left by a refused import fails
    // here. A test that makes more files must remove them before it calls expect_refused.
    EXPECT_EQ(file_names("."),
              (std::set<std::string>{"USER.BBS", "bad.in", "good.csv", "good.json"}));
  }

  ScratchDir dir_;
  std::string original_, csv_, json_;
};

TEST_F(ImportRefusalTest, BadValuesInCsvAreEachNamedByLineAndField) {
  struct Case {
    std::string from, to, problem;
  } cases[] = {
      {"Bob Lee", std::string(36, 'x'),
       "line 2, name: 36 characters do not fit in 36 bytes with the NUL"},
      {"Bob Lee", "Bob \u20ac", "line 2, name: U+20AC is not in code page 437"},
      {"Bob Lee", "Bob \xC3", "line 2, name: not valid UTF-8"},
      {"Bob Lee", "Bob \xED\xA0\x80", "line 2, name: not valid UTF-8"},
      {",Normal,", ",X,", "line 2, privilege: 'X' is no privilege letter or name"},
      {",Normal,", ",Sysopp,", "line 2, privilege: 'Sysopp' is no privilege letter or name"},
      {",Novice,", ",Guru,", "line 2, help_level: 'Guru' is no help level name"},
      {",80,24,", ",256,24,", "line 2, screen_width: 256 is out of range 0 to 255"},
      {",80,24,", ",8O,24,", "line 2, screen_width: '8O' is not a whole number"},
      {",1,0,0,Normal", ",2,0,0,Normal", "line 2, lore: '2' is neither 0 nor 1"},
      {",0,Normal", ",8,Normal",
       "line 2, other_option_bits: holds bits that have their own columns"},
      {"\r\n1,", "\r\n7,",
       "line 3, record: 7 is beyond USER.BBS, whose last record is 1; leave it empty for a new user"},
      {"\r\n1,", "\r\n0,", "line 3, record: 0 is given twice, first on line 2"},
      {"\r\n1,", "\r\n1a,",
       "line 3, record: '1a' is not a record number; leave it empty for a new user"},
      {"01 Dec 26,", "2026/12/01 00:00:00,",
       "line 2, last_call_date: '2026/12/01 00:00:00' is not a date as the board "
       "writes it (DD Mon YY  HH:MM:SS); mark every column as Text in the spreadsheet"},
      {"01 Dec 26,", "31 Feb 26,",
       "line 2, last_call_date: '31 Feb 26' is not a date as the board writes it (DD Mon "
       "YY  HH:MM:SS); mark every column as Text in the spreadsheet"},
      {"2026-12-01", "2026-12-02",
       "line 2, last_call_iso: '2026-12-02' does not match last_call_date '01 Dec 26'; "
       "last_call_date is the one imported, so edit that column"},
      {",|||||\r\n", ",|aabbcc||||\r\n",
       "line 2, hidden_bytes: group 2 is not at most 2 bytes of hex digits"},
      {",|||||\r\n", ",|zz||||\r\n",
       "line 2, hidden_bytes: group 2 is not at most 2 bytes of hex digits"},
      {",|||||\r\n", ",|||" + std::string(72, 'f') + "||\r\n",
       "line 2, hidden_bytes: group 4 is not at most 35 bytes of hex digits or -"},
      {",|||||\r\n", ",||||||\r\n",
       "line 2, hidden_bytes: not six groups of hex digits between '|'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.problem);
    expect_refused(replaced(csv_, c.from, c.to), "csv", c.problem);
  }
}

TEST_F(ImportRefusalTest, MalformedCsvIsRefusedWhole) {
  // The 2 keeps the header's own line end, so the last case is a complete header with no rows
  // after it, not a header cut short.
  const std::string header = csv_.substr(0, csv_.find("\r\n") + 2);
  struct Case {
    std::string text, problem;
  } cases[] = {
      {replaced(csv_, "name,", "name,name,"), "line 1, name: column given twice"},
      {replaced(csv_, "name,", "nick,"), "line 1, nick: no such column"},
      {replaced(csv_, "password,", ""), "line 1, password: column missing"},
      {replaced(csv_, "Bob Lee,", ""), "line 2: 26 fields where the header has 27"},
      {replaced(csv_, "Bob Lee", std::string("Bob\0Lee", 7)), "line 2: a NUL byte"},
      {replaced(csv_, "Bob Lee", "\"Bob"), "line 2: a quoted field that never ends"},
      {replaced(csv_, "Bob Lee", "\"Bob\"x"), "line 2: text after the closing quote of a field"},
      {replaced(csv_, "Bob Lee", "Bo\"b"),
       "line 2: a quote inside a field that does not start with one"},
      {replaced(csv_, "Bob Lee", "Bob\rLee"), "line 2: a carriage return without a line feed"},
      {replaced(csv_, "Bob Lee", std::string(1 << 20, 'x')),
       "line 2: a row longer than 16384 bytes"},
      {"", "line 1: no header row"},
      {header, "line 1: no users; an empty USER.BBS is not imported"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.problem);
    expect_refused(c.text, "csv", c.problem);
  }
}

TEST_F(ImportRefusalTest, EveryBadRowIsReportedNotOnlyTheFirst) {
  std::string text = replaced(replaced(csv_, ",Normal,", ",Q,"), "Ann Sun", std::string(40, 'y'));
  write_file_bytes("bad.in", text);
  // No --format here: the text is read as CSV without it.
  UserbbsRun run = userbbs({"import", "bad.in"});
  EXPECT_EQ(run.code, 1);
  // The whole output is compared, which also fixes the order: problems by line, then the closing
  // sentence once.
  EXPECT_EQ(run.err,
            "line 2, privilege: 'Q' is no privilege letter or name\n"
            "line 3, name: 40 characters do not fit in 36 bytes with the NUL\n"
            "Nothing imported from bad.in; USER.BBS was left as it was.\n");
}

TEST_F(ImportRefusalTest, HostileJsonIsRefused) {
  struct Case {
    std::string text, problem;
  } cases[] = {
      {replaced(json_, "\"name\":\"Bob Lee\"", "\"name\":\"Bob\",\"name\":\"Lee\""),
       "line 2, name: given twice"},
      {replaced(json_, "\"name\":\"Bob Lee\"", "\"nick\":\"Bob\""), "line 2, nick: no such field"},
      {replaced(json_, "\"name\":\"Bob Lee\",", ""), "line 2, name: missing"},
      {replaced(json_, "Bob Lee", "Bob\\u0000Lee"), "line 2, name: holds a NUL byte"},
      {replaced(json_, "\"name\":\"Bob Lee\"", "\"name\":5"), "line 2, name: not a text"},
      {replaced(json_, "\"times_called\":1,", "\"times_called\":1.5,"),
       "line 2, times_called: not a number"},
      {replaced(json_, "\"times_called\":1,", "\"times_called\":[1],"),
       "line 2: a value nested deeper than a user's fields"},
      {std::string(100000, '[') + std::string(100000, ']'),
       "line 1: a value nested deeper than a user's fields"},
      {"{\"name\":\"x\"}",
       "line 1: this looks like JSON lines, one user per line; give --format jsonl"},
      {replaced(json_, "\"record\":0,", ""),
       "line 2, record: missing; it tells which user the row is"},
      {"[5]", "line 1: not an object of user fields"},
      {"[]", "line 1: no users; an empty USER.BBS is not imported"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.problem);
    expect_refused(c.text, "json", c.problem);
  }
}

// Syntax errors are the parser's own words, after the line they are on.
TEST_F(ImportRefusalTest, InvalidJsonSaysWhereAndWhy) {
  // In turn: a byte that UTF-8 never uses, a missing comma between the two users, a raw line feed
  // inside a string, and text after the closing bracket.
  for (const std::string& text :
       {replaced(json_, "Bob Lee", "Bob \xFF"), replaced(json_, "},", "}"),
        replaced(json_, "Bob Lee", "Bob\nLee"), json_ + "x"}) {
    write_file_bytes("bad.in", text);
    UserbbsRun run = userbbs({"import", "--format", "json", "bad.in"});
    EXPECT_EQ(run.code, 1);
    // rfind from position 0 can match only at the start, so this asks that the output begins with
    // "line ".
    EXPECT_EQ(run.err.rfind("line ", 0), 0u) << run.err;
    EXPECT_NE(run.err.find(": not valid JSON ("), std::string::npos) << run.err;
    EXPECT_TRUE(read_file_bytes("USER.BBS") == original_);
  }
}

TEST_F(ImportRefusalTest, JsonLinesCountRealLines) {
  ASSERT_EQ(userbbs({"export", "--format", "jsonl", "-o", "good.jsonl"}).code, 0);
  std::string text = "\n" +
                     replaced(read_file_bytes("good.jsonl"), "\"Ann Sun\"", "\"Ann\\u20acSun\"");
  // expect_refused would otherwise find this export as an unexpected file.
  std::filesystem::remove("good.jsonl");
  expect_refused(text, "jsonl", "line 3, name: U+20AC is not in code page 437");
}

}  // namespace
