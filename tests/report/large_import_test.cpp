// SPDX-License-Identifier: MIT
// A large import, whatever its rows hold: the same records and, for CSV,
// the same problems on the same lines in the same order, as a row-by-row
// reading gives them.
#include <algorithm>
#include <cstdlib>

#include "report/csv.h"
#include "report/transfer.h"
#include "report_fixture.h"
#include "tests/support/json_readers.h"

namespace {

std::vector<RecordBytes> as_records(const std::string& bytes) {
  std::vector<RecordBytes> records(bytes.size() / RECORD_SIZE);
  for (std::size_t i = 0; i < records.size(); ++i)
    std::copy_n(bytes.data() + i * RECORD_SIZE, RECORD_SIZE, records[i].begin());
  return records;
}

std::string generated_board(std::size_t users) {
  ScratchDir dir;
  std::string command = std::string(MKUSERS_PATH) + " -s 3 -o SAMPLE " + std::to_string(users) +
                        " >/dev/null";
  EXPECT_EQ(std::system(command.c_str()), 0);
  return read_file_bytes("SAMPLE");
}

// Random records give many rows with line breaks inside quoted texts and
// many JSON objects that are not plain.  A large JSON import has its rows
// read ahead by threads.
TEST(LargeImportTest, LargeFilesComeBackWhateverTheirRowsHold) {
  std::string every_name_two_lines = generated_board(3000);
  for (std::size_t r = 0; r < 3000; ++r) every_name_two_lines[r * RECORD_SIZE + 1] = '\n';
  for (const std::string& bytes :
       {generated_board(3000), random_records(3000, 11), every_name_two_lines}) {
    for (ExportFormat format : {ExportFormat::Csv, ExportFormat::Json, ExportFormat::JsonLines}) {
      SCOPED_TRACE(static_cast<int>(format));
      const std::string text = export_text(bytes, format);
      ASSERT_GT(text.size(), 300000u);
      std::vector<RecordBytes> records;
      std::vector<std::string> problems;
      EXPECT_TRUE(parse_import(text, format, &records, &problems)) << problems.front();
      EXPECT_TRUE(records == as_records(bytes));
    }
  }
}

TEST(LargeImportTest, ProblemsAnywhereAreToldInOrderOnTheirLines) {
  std::string bytes = generated_board(3000);
  // A name over two lines early on moves every later row one line down.
  bytes[5 * RECORD_SIZE + 1] = '\n';
  std::vector<CsvRow> rows;
  std::string err;
  ASSERT_TRUE(parse_csv(export_text(bytes, ExportFormat::Csv), &rows, &err)) << err;
  const std::vector<std::string>& header = rows[0].fields;
  const auto column = [&](const char* name) {
    return static_cast<std::size_t>(std::find(header.begin(), header.end(), name) - header.begin());
  };
  struct Edit {
    std::size_t record;
    const char* column;  // none: one field more
    std::string value, problem;
  } edits[] = {
      {1, "help_level", "Nobody", "line 3, help_level: 'Nobody' is no help level name"},
      {898, "record", "12x",
       "line 901, record: '12x' is not a record number; leave it empty for a new user"},
      {1497, nullptr, "x", "line 1500: 28 fields where the header has 27"},
      {1498, "name", "\u00c5sa \"Q\"", ""},
      {2247, "name", "\u20ac", "line 2250, name: U+20AC is not in code page 437"},
      {2999, "screen_width", "999", "line 3002, screen_width: 999 is out of range 0 to 255"},
  };
  std::vector<std::string> expected;
  for (const Edit& edit : edits) {
    std::vector<std::string>& fields = rows[edit.record + 1].fields;
    if (edit.column)
      fields[column(edit.column)] = edit.value;
    else
      fields.push_back(edit.value);
    if (!edit.problem.empty()) expected.push_back(edit.problem);
  }
  const std::string csv = csv_text(rows);
  std::vector<RecordBytes> records;
  std::vector<std::string> problems;
  EXPECT_FALSE(parse_import(csv, ExportFormat::Csv, &records, &problems));
  EXPECT_EQ(problems, expected);
}

TEST(LargeImportTest, MoreUsersThanAFileHoldsAreRefusedAtTheFirstOneTooMany) {
  std::vector<CsvRow> rows;
  std::string err;
  ASSERT_TRUE(parse_csv(export_text(generated_board(1), ExportFormat::Csv), &rows, &err)) << err;
  rows[1].fields[0].clear();
  rows.resize(65537, rows[1]);
  std::vector<RecordBytes> records;
  std::vector<std::string> problems;
  EXPECT_FALSE(parse_import(csv_text(rows), ExportFormat::Csv, &records, &problems));
  EXPECT_EQ(problems, std::vector<std::string>{"line 65537: more than 65535 users"});
  rows.pop_back();
  problems.clear();
  EXPECT_TRUE(parse_import(csv_text(rows), ExportFormat::Csv, &records, &problems));
  EXPECT_EQ(records.size(), 65535u);
}

// Rows read and prepared ahead by threads are the rows read one by one:
// the same records, facts and problems, whatever the pieces' size, among
// rows over two lines, quoted fields, refused rows, a short row and an
// input cut short, against an empty USER.BBS and against the board.
TEST(LargeImportTest, RowsReadAheadAreTheRowsReadOneByOne) {
  std::string bytes = generated_board(600) + random_records(300, 5);
  bytes[7 * RECORD_SIZE + 1] = '\n';
  const std::string csv = export_text(bytes, ExportFormat::Csv);
  const std::size_t third = csv.find('\n', csv.size() / 3) + 1;
  const std::string edited = csv.substr(0, third) + "1,x\n" + csv.substr(third);
  const ReadAhead aheads[] = {{1, 1}, {3, 64}, {2, 700}, {8, 1 << 20}};
  for (const std::string& text : {csv, edited, csv.substr(0, csv.size() / 2 + 7)}) {
    for (std::string_view old : {std::string_view(), std::string_view(bytes)}) {
      const ImportTaken one_by_one = import_csv_by(text, old, ReadAhead{});
      for (const ReadAhead& ahead : aheads) {
        SCOPED_TRACE(std::to_string(ahead.threads) + " threads, pieces of " +
                     std::to_string(ahead.piece_bytes));
        EXPECT_TRUE(import_csv_by(text, old, ahead) == one_by_one);
      }
    }
  }
  EXPECT_TRUE(import_csv_by(csv, bytes, ReadAhead{3, 4096}).ok);
}

}  // namespace
