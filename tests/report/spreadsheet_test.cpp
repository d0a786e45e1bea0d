// SPDX-License-Identifier: MIT
// An export through the spreadsheets a sysop uses, opened and saved again
// as CSV without any edit, the way the README says and the way it warns
// against.  LibreOffice with every column as Text gives the board back
// byte for byte; with its automatic types the import names every value it
// changed; gnumeric's automatic types reformat every date, and the import
// refuses them by line and field.
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "report/changes.h"
#include "report_fixture.h"

namespace fs = std::filesystem;

namespace {

bool have(const char* program) {
  return std::system(("command -v " + std::string(program) + " >/dev/null 2>&1").c_str()) == 0;
}

// Column n as Text (format 2) for each of the 27 columns, in the CSV
// filter options of LibreOffice: comma, double quote, UTF-8, from line 1.
std::string every_column_as_text() {
  std::string formats;
  for (int column = 1; column <= 27; ++column)
    formats += (column > 1 ? "/" : "") + std::to_string(column) + "/2";
  return "CSV:44,34,76,1," + formats;
}

// Opens in.csv in LibreOffice Calc without a window and saves it as
// out/in.csv, with the import filter options given (none: Calc's own
// guesses).
void through_libreoffice(const std::string& options) {
  const std::string command =
      "HOME=\"$PWD/home\" soffice --headless " +
      (options.empty() ? std::string() : "--infilter='" + options + "' ") +
      "--convert-to 'csv:Text - txt - csv (StarCalc):44,34,76,1' --outdir out in.csv "
      ">/dev/null 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0);
}

class Spreadsheets : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string command = std::string(MKUSERS_PATH) + " -s 4 -o USER.BBS 200 >/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0);
    // Texts that a spreadsheet would take for numbers or formulas.
    std::string bytes = read_file_bytes("USER.BBS");
    const char* names[] = {"0042", "1E3", "=SUM(A1:A2)"};
    for (std::size_t r = 0; r < 3; ++r) {
      char* name = bytes.data() + r * RECORD_SIZE + record_layout::NAME;
      std::memset(name, 0, record_layout::NAME_WIDTH);
      std::memcpy(name, names[r], std::strlen(names[r]));
    }
    std::memset(bytes.data() + 3 * RECORD_SIZE + record_layout::PASSWORD, 0,
                record_layout::PASSWORD_WIDTH);
    std::memcpy(bytes.data() + 3 * RECORD_SIZE + record_layout::PASSWORD, "007", 3);
    write_file_bytes("USER.BBS", bytes);
    board_ = bytes;
    ASSERT_EQ(userbbs({"export", "-o", "in.csv"}).code, 0);
  }
  ScratchDir dir_;
  std::string board_;
};

TEST_F(Spreadsheets, LibreOfficeWithEveryColumnAsTextGivesTheBoardBack) {
  if (!have("soffice")) GTEST_SKIP() << "LibreOffice is not installed";
  through_libreoffice(every_column_as_text());
  UserbbsRun same = userbbs({"import", "out/in.csv"});
  EXPECT_EQ(same.code, 0) << same.err;
  EXPECT_EQ(same.out, "No changes.\nUSER.BBS already holds these users; nothing was written.\n");
  // Over a board that differs, the import writes every byte back.
  std::string other = board_;
  other[5 * RECORD_SIZE + record_layout::CREDIT_CENTS] ^= 7;
  write_file_bytes("USER.BBS", other);
  UserbbsRun back = userbbs({"import", "out/in.csv"});
  EXPECT_EQ(back.code, 0) << back.err;
  EXPECT_TRUE(read_file_bytes("USER.BBS") == board_);
}

TEST_F(Spreadsheets, LibreOfficesOwnTypesAreToldValueByValue) {
  if (!have("soffice")) GTEST_SKIP() << "LibreOffice is not installed";
  through_libreoffice("");
  UserbbsRun run = userbbs({"import", "--dry-run", "out/in.csv"});
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(
      run.out,
      "record 0 (0042): name '0042' -> '42'\n"
      "record 1 (1E3): name '1E3' -> '1000'\n"
      "record 2 (=SUM(A1:A2)): name '=SUM(A1:A2)' -> '0'\n"
      "record 3 (" +
          shown_name(reinterpret_cast<const unsigned char*>(board_.data()) + 3 * RECORD_SIZE) +
          "): password '007' -> '7'\n"
          "Changes: 4 users changed (4 fields), 0 moved, 0 left, 0 new; 196 unchanged.\n"
          "Dry run: nothing was written.\n");
}

TEST_F(Spreadsheets, GnumericsReformattedDatesAreRefused) {
  if (!have("ssconvert")) GTEST_SKIP() << "gnumeric is not installed";
  ASSERT_EQ(std::system("ssconvert in.csv out.csv >/dev/null 2>&1"), 0);
  UserbbsRun run = userbbs({"import", "out.csv"});
  EXPECT_EQ(run.code, 1);
  EXPECT_EQ(run.err.rfind("line 2, last_call_date: '", 0), 0u) << run.err;
  EXPECT_NE(
      run.err.find(
          "' is not a date as the board writes it (DD Mon YY  HH:MM:SS); mark every column as Text in "
          "the spreadsheet\n"),
      std::string::npos);
  EXPECT_TRUE(run.err.ends_with(
      " more problems\nNothing imported from out.csv; USER.BBS was left as it was.\n"));
  EXPECT_TRUE(read_file_bytes("USER.BBS") == board_);
  EXPECT_FALSE(fs::exists("USER.BAK"));
}

}  // namespace
