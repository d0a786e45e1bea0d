// SPDX-License-Identifier: MIT
// The pieces under export and import: RFC 4180 fields, the CP437 table both
// ways, and the command line's answers.
#include "common/code_page_437.h"
#include "report/csv.h"
#include "report/columns.h"
#include "report/transfer.h"
#include "common/guard.h"
#include "common/version.h"
#include "report_fixture.h"
#include "tests/support/plain_rows.h"

namespace {

// Tests the text formats in memory and the command line through whole runs of userbbs. Fields
// written by append_csv_field are read back by parse_csv, and CP437 bytes go to UTF-8 and return.
// The fast row splitter is held against CsvRowReader from the same starting offset, both on chosen
// rows and on a large export. The command line tests work in a ScratchDir and list it afterwards,
// so a file left behind by a refused or harmless command shows up.
TEST(CsvTest, FieldsAreQuotedOnlyWhereTheyMustBeAndReadBack) {
  struct Case {
    std::string field, written;
  } cases[] = {
      {"plain", "plain"},
      {"", ""},
      {"a,b", "\"a,b\""},
      {"say \"hi\"", "\"say \"\"hi\"\"\""},
      {"two\r\nlines", "\"two\r\nlines\""},
      {" padded ", "\" padded \""},
  };
  for (const Case& c : cases) {
    std::string out;
    append_csv_field(out, c.field);
    EXPECT_EQ(out, c.written);
    std::vector<CsvRow> rows;
    std::string err;
    // The second field shows that the first ended where it should, and it keeps the empty field
    // from turning into a blank line, which gives no row.
    ASSERT_TRUE(parse_csv(out + ",x\r\n", &rows, &err)) << err;
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].fields, (std::vector<std::string>{c.field, "x"}));
  }
}

TEST(CsvTest, RowsStartOnTheirLinesWhateverEndsThem) {
  std::vector<CsvRow> rows;
  std::string err;
  // The literal is split after the byte order mark because the letters a and b are hex digits and
  // would be taken into the escape before them.
  ASSERT_TRUE(
      parse_csv("\xEF\xBB\xBF"
                "a,b\n\"x\ny\",z\r\nlast,row\r\n\r\n",
                &rows, &err))
      << err;
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].fields, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(rows[1].line, 2);
  EXPECT_EQ(rows[1].fields[0], "x\ny");
  EXPECT_EQ(rows[2].line, 4);
}

TEST(CodePageTest, EveryByteButNulTravelsThroughUtf8AndBack) {
  ASSERT_NE(cp437_upper_half(), nullptr);
  std::string all;
  for (int b = 1; b < 256; ++b) all.push_back(static_cast<char>(b));
  std::string utf8 = cp437_to_utf8(all), back, bad;
  // The length is in characters, not bytes: 255 bytes in, 255 characters out, though the upper
  // half takes several bytes each in UTF-8.
  EXPECT_EQ(utf8_length(utf8), 255u);
  ASSERT_EQ(utf8_to_cp437(utf8, &back, &bad), Utf8ToCp437::Done);
  EXPECT_EQ(back, all);
  EXPECT_EQ(cp437_to_utf8("\x81\xE1"), "\u00fc\u00df");
}

// The malformed texts are a lone continuation byte, a cut sequence, a slash in overlong two and
// three byte forms, a surrogate, U+110000 just past the last code point, and a byte UTF-8 never
// uses. The euro sign and the emoji are well formed but have no CP437 byte, which is a different
// answer.
TEST(CodePageTest, WhatIsNotUtf8OrNotInTheCodePageIsTold) {
  struct Case {
    std::string text;
    Utf8ToCp437 result;
  } cases[] = {
      {"\x80", Utf8ToCp437::NotUtf8},          {"\xC3", Utf8ToCp437::NotUtf8},
      {"\xC0\xAF", Utf8ToCp437::NotUtf8},      {"\xE0\x80\xAF", Utf8ToCp437::NotUtf8},
      {"\xED\xA0\x80", Utf8ToCp437::NotUtf8},  {"\xF4\x90\x80\x80", Utf8ToCp437::NotUtf8},
      {"\xFF", Utf8ToCp437::NotUtf8},          {"\u20ac", Utf8ToCp437::NotInCp437},
      {"\U0001F600", Utf8ToCp437::NotInCp437}, {"\u2588", Utf8ToCp437::Done},
  };
  for (const Case& c : cases) {
    std::string out, bad;
    EXPECT_EQ(utf8_to_cp437(c.text, &out, &bad), c.result) << ::testing::PrintToString(c.text);
  }
}

TEST(CommandLineTest, HelpAndVersionAnswerWithoutTouchingFiles) {
  ScratchDir dir;
  // The element type of the outer list is deduced from the first entry alone, so that one must
  // spell out its vector type.
  for (std::vector<std::string> args : {std::vector<std::string>{"--help"},
                                        {"list", "--help"},
                                        {"stats", "--help"},
                                        {"check", "--help"},
                                        {"export", "--help"},
                                        {"import", "--help"}}) {
    UserbbsRun run = userbbs(args);
    EXPECT_EQ(run.code, 0);
    EXPECT_NE(run.out.find("Usage: userbbs"), std::string::npos) << run.out;
  }
  UserbbsRun version = userbbs({"--version"});
  EXPECT_EQ(version.code, 0);
  EXPECT_EQ(version.out, version_line("userbbs") + "\n");
  EXPECT_TRUE(file_names(".").empty());
}

// The refusal goes by name, whether or not the file exists: it holds in lower case, behind a ./
// prefix, and for the working names with dollar signs. The closing directory listing proves that
// nothing was created.
TEST(CommandLineTest, AnExportIsNeverWrittenOverAUserFile) {
  ScratchDir dir;
  const std::string bytes = user_file_bytes({user("Sysop", 10, "24 Dec 26")});
  write_file_bytes("USER.BBS", bytes);
  write_file_bytes("USER.OLD", bytes);
  for (const char* target : {"USER.BBS", "user.old", "./USER.BAK", "USER.$$$", "USER.O$$",
                             "USER.$MV", "USER.$RN", "USER.$LK"}) {
    UserbbsRun run = userbbs({"export", "-o", target});
    EXPECT_EQ(run.code, 2) << target;
  }
  // Naming another user file as the source does not lift the rule for the target.
  EXPECT_EQ(userbbs({"export", "--file", "USER.OLD", "-o", "USER.OLD"}).code, 2);
  EXPECT_TRUE(read_file_bytes("USER.BBS") == bytes);
  EXPECT_TRUE(read_file_bytes("USER.OLD") == bytes);
  EXPECT_EQ(file_names("."), (std::set<std::string>{"USER.BBS", "USER.OLD"}));
}

TEST(CommandLineTest, ImportWaitsForNoOtherProgram) {
  ScratchDir dir;
  write_file_bytes("USER.BBS", user_file_bytes({user("Sysop", 10, "24 Dec 26")}));
  ASSERT_EQ(userbbs({"export", "-o", "users.csv"}).code, 0);
  DirectoryLock other;
  // The export above runs before the lock is taken, so only the import meets it.
  ASSERT_EQ(other.acquire(".", nullptr), DirectoryLock::Result::Locked);
  UserbbsRun run = userbbs({"import", "users.csv"});
  EXPECT_EQ(run.code, 3);
  EXPECT_EQ(run.out, FILES_IN_USE_MESSAGE);
  // USER.$LK is the other program's lock.
  EXPECT_EQ(file_names("."), (std::set<std::string>{"USER.$LK", "USER.BBS", "users.csv"}));
}

}  // namespace

namespace {

// The fast splitter that the import uses for nearly every row either
// declines a row or gives exactly the fields and the end that the full
// reader gives; it never reads a row differently.
void expect_same_as_full_reader(std::string_view input, std::size_t count, bool fast_takes_it) {
  SCOPED_TRACE(std::string(input.substr(0, 60)));
  // The splitter writes through a bare pointer, so the vector must already hold count elements.
  std::vector<std::string_view> fast(count);
  const std::size_t end = split_plain_row(input, 0, fast.data(), count);
  EXPECT_EQ(end != std::string_view::npos, fast_takes_it);
  // A declined row needs no comparison, and the full reader may reject it too, as with a quote
  // that never closes.
  if (end == std::string_view::npos) return;
  CsvRowReader full;
  std::string err;
  CsvRowView row;
  ASSERT_TRUE(full.start(input, &err) && full.next(&row, &err)) << err;
  EXPECT_EQ(std::vector<std::string_view>(row.fields.begin(), row.fields.end()), fast);
  // Equal fields are not enough: a wrong end would make the next row start in the wrong place.
  EXPECT_EQ(end, full.pos());
}

// A row is taken only with exactly count fields. Doubled quotes are declined, since a view into
// the input cannot show them as one. For the 64-byte steps, 62 letters after an opening quote put
// the closing quote at offset 63 and what follows at 64, and 61 letters before ",b" split the CR
// and LF the same way.
TEST(CsvTest, TheFastSplitterReadsRowsAsTheFullReaderDoes) {
  const struct Case {
    std::string input;
    std::size_t count;
    bool fast;
  } cases[] = {
      {"a,b,c\r\nnext", 3, true},
      {"a,b,c\nnext", 3, true},
      {"a,b,c", 3, true},
      {",,\r\n", 3, true},
      {"\"x, y\",b,\"\"\r\n", 3, true},
      {" padded ,b,c\r\n", 3, true},
      {"\"say \"\"hi\"\"\",b,c\r\n", 3, false},
      {"\"two\nlines\",b,c\r\n", 3, false},
      {"a,b\r\n", 3, false},
      {"a,b,c,d\r\n", 3, false},
      {"a,b,c\rx", 3, false},
      {"a\"b,c,d\r\n", 3, false},
      {"\"a\"x,b,c\r\n", 3, false},
      {"\"never ends,b,c", 3, false},
      {std::string(MAX_CSV_ROW_BYTES, 'x') + ",b,c\r\n", 3, false},
      // Quotes, commas and line breaks on both sides of the 64-byte steps
      // in which the splitter looks for them.
      {std::string(60, 'p') + ",\"x, y, z\",c\r\n", 3, true},
      {"\"" + std::string(62, 'q') + "\",b\r\n", 2, true},
      {"\"" + std::string(62, 'q') + "\"\",b\r\n", 2, false},
      {std::string(61, 'p') + ",\"ab\"\"cd\",c\r\n", 3, false},
      {std::string(61, 'p') + ",b\r\n", 2, true},
      {std::string(62, 'p') + ",b", 2, true},
      {std::string(62, 'p') + ",\"b\r\nc\",d\r\n", 3, false},
      {std::string(130, 'p') + "," + std::string(70, 'q') + ",c,d\n", 4, true},
  };
  for (const Case& c : cases) expect_same_as_full_reader(c.input, c.count, c.fast);
  // Every row of an export: plain rows of every kind, and rows of random
  // records with quotes, commas and line breaks in every place a text can
  // hold them.
  const std::string csv = export_text(varied_board() + random_records(300, 9), ExportFormat::Csv);
  CsvRowReader full;
  std::string err;
  ASSERT_TRUE(full.start(csv, &err));
  CsvRowView row;
  std::size_t taken = 0;
  while (!full.at_end()) {
    // The offset is saved before next moves the reader on, so both readers start at the same byte.
    const std::size_t at = full.pos();
    ASSERT_TRUE(full.next(&row, &err)) << err;
    std::vector<std::string_view> fast(COLUMN_COUNT);
    taken += split_plain_row(full.input(), at, fast.data(), COLUMN_COUNT) != std::string_view::npos;
    EXPECT_TRUE(fast_row_agrees(full.input(), at, row, full.pos())) << "line " << row.line;
  }
  // Both ways are taken: the sweep means something.
  EXPECT_GT(taken, 50u);
  // This bound means something only while it is no larger than the number of rows, so exporting
  // fewer records above would empty it.
  EXPECT_LT(taken, 327u);
}

}  // namespace
