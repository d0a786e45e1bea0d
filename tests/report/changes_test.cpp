// SPDX-License-Identifier: MIT
// What import, set and diff say they change, and that they change exactly
// that: a one-cell edit, rows left out or reordered (and the message files
// that follow them, or cannot), new users, the cap and the share warning,
// standard input, the hints for files that are not what --format says,
// diff after RAV_NIX and RAV_TESK, and set against what list selects.
#include <algorithm>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "common/file_set.h"
#include "report/changes.h"
#include "report/csv.h"
#include "report_fixture.h"

namespace fs = std::filesystem;

namespace {

// An export as rows of cells, to edit as a spreadsheet would.
struct Sheet {
  std::vector<CsvRow> rows;
  static Sheet exported() {
    // sheet.csv stays in the folder, so tests that list the file names have to expect it.
    EXPECT_EQ(userbbs({"export", "-o", "sheet.csv"}).code, 0);
    return exported_from("sheet.csv");
  }
  static Sheet exported_from(const std::string& name) {
    Sheet sheet;
    std::string err;
    EXPECT_TRUE(parse_csv(read_file_bytes(name), &sheet.rows, &err)) << err;
    return sheet;
  }
  // user_row counts the rows below the header as they stand now, not record numbers: after rows
  // were swapped, erased or inserted, row 3 may hold another user than record 3. The column is
  // looked up by its header name, so tests do not depend on the order of the columns.
  std::string& cell(std::size_t user_row, const std::string& column) {
    const auto& header = rows[0].fields;
    const auto at = std::find(header.begin(), header.end(), column);
    // EXPECT rather than ASSERT, since ASSERT can only be used in functions that return void.
    EXPECT_NE(at, header.end()) << column;
    return rows[user_row + 1].fields[static_cast<std::size_t>(at - header.begin())];
  }
  void save(const std::string& name) const { write_file_bytes(name, csv_text(rows)); }
};

// Twelve users named User 0 to User 11.
std::vector<UserRecord> twelve_users() {
  std::vector<UserRecord> users;
  for (int n = 0; n < 12; ++n) {
    // The number goes into the name, the last argument and the tag, so no two records are alike
    // and a user who ends up in the wrong place shows in a comparison of bytes.
    UserFields f = user_spec("User " + std::to_string(n), Normal, "01 Dec 26  10:00:00",
                             static_cast<std::uint16_t>(n));
    f.tag = n;
    users.push_back(make_user(f));
  }
  return users;
}

class Changes : public ::testing::Test {
 protected:
  // dir_ is already made when this runs, so USER.BBS lands in the scratch folder. original_ holds
  // the bytes as first written; a test that edits users_ and writes USER.BBS again must compare
  // with users_ instead, as original_ does not follow.
  void SetUp() override {
    users_ = twelve_users();
    write_file_bytes("USER.BBS", user_file_bytes(users_));
    original_ = read_file_bytes("USER.BBS");
  }
  ScratchDir dir_;
  std::vector<UserRecord> users_;
  std::string original_;
};

TEST_F(Changes, AOneCellEditIsToldExactlyAndADryRunWritesNothing) {
  Sheet sheet = Sheet::exported();
  sheet.cell(7, "credit_cents") = "1500";
  sheet.save("edited.csv");
  // Both runs must report the change in the same words; only the closing line tells the dry run
  // from the real one.
  const std::string told =
      "record 7 (User 7): credit_cents 0 -> 1500\n"
      "Changes: 1 user changed (1 field), 0 moved, 0 left, 0 new; 11 unchanged.\n";
  UserbbsRun dry = userbbs({"import", "--dry-run", "edited.csv"});
  EXPECT_EQ(dry.code, 0) << dry.err;
  EXPECT_EQ(dry.out, told + "Dry run: nothing was written.\n");
  EXPECT_TRUE(read_file_bytes("USER.BBS") == original_);
  // Neither a USER.BAK nor a temporary file may be left by the dry run; the two CSV files are the
  // test's own.
  EXPECT_EQ(file_names("."), (std::set<std::string>{"USER.BBS", "edited.csv", "sheet.csv"}));

  UserbbsRun run = userbbs({"import", "edited.csv"});
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(run.out, told + "Imported 12 users into USER.BBS; the previous file is USER.BAK.\n");
  // Built from the records and not from the sheet, so that a change to any other byte on the way
  // through CSV shows up.
  std::vector<UserRecord> expected = users_;
  expected[7].credit_cents = 1500;
  EXPECT_TRUE(read_file_bytes("USER.BBS") == user_file_bytes(expected));
  EXPECT_TRUE(read_file_bytes("USER.BAK") == original_);
}

// Rows 2 and 3 swapped, row 5 left out, a new user without a record
// number in the middle: the numbered rows keep their order, the new user
// comes after them, and user 5 goes to USER.OLD byte for byte, unmarked.
TEST_F(Changes, UsersLeftOutAndReorderedGoWhereTheRowsSay) {
  // User 5 is the one who leaves. He is marked here so that the comparison with USER.OLD below can
  // show that the import takes the mark off.
  users_[5].status_flags |= STATUS_MARK;
  write_file_bytes("USER.BBS", user_file_bytes(users_));
  Sheet sheet = Sheet::exported();
  // Row 0 is the header, so rows 3 and 4 are users 2 and 3.
  std::swap(sheet.rows[3], sheet.rows[4]);
  CsvRow newcomer = sheet.rows[1];
  // Row 6 is user 5. Erasing him before the insertion keeps this index right; afterwards he would
  // stand at row 7.
  sheet.rows.erase(sheet.rows.begin() + 6);
  // The copy of user 0 lands at row 4, between users 3 and 2, which is cell row 3 in the two lines
  // below. Without a record number the row counts as a new user and not as user 0 given twice.
  sheet.rows.insert(sheet.rows.begin() + 4, newcomer);
  sheet.cell(3, "record") = "";
  sheet.cell(3, "name") = "Ann New";
  // A message file of a user who keeps his number is no obstacle.
  write_file_bytes("0.BBS", "mail of user 0");
  sheet.save("moved.csv");
  UserbbsRun run = userbbs({"import", "moved.csv"});
  ASSERT_EQ(run.code, 0) << run.err;
  // The eleven numbered rows take records 0 to 10 and Ann gets 11, although her row stands fourth.
  // Users 2, 3 and 6 to 11 make the 8 moved; users 0, 1 and 4 stay where they were.
  EXPECT_EQ(
      run.out,
      "record 3 -> 2 (User 3)\n"
      "record 2 -> 3 (User 2)\n"
      "record 6 -> 5 (User 6)\nrecord 7 -> 6 (User 7)\nrecord 8 -> 7 (User 8)\nrecord 9 -> 8 (User 9)\n"
      "record 10 -> 9 (User 10)\nrecord 11 -> 10 (User 11)\n"
      "new user at record 11 (Ann New)\n"
      "record 5 (User 5) leaves for USER.OLD\n"
      "Changes: 0 users changed (0 fields), 8 moved, 1 left, 1 new; 3 unchanged.\n"
      "Imported 12 users into USER.BBS; the previous file is USER.BAK; 1 appended to USER.OLD.\n");
  // Her row was copied from user 0, so apart from the name she must have all his values.
  UserRecord ann = users_[0];
  set_text(ann.name, "Ann New");
  const std::vector<UserRecord> expected = {users_[0], users_[1],  users_[3],  users_[2],
                                            users_[4], users_[6],  users_[7],  users_[8],
                                            users_[9], users_[10], users_[11], ann};
  EXPECT_TRUE(read_file_bytes("USER.BBS") == user_file_bytes(expected));
  EXPECT_TRUE(read_file_bytes("USER.OLD") == bytes_of(unmark(users_[5])));
  EXPECT_EQ(read_file_bytes("0.BBS"), "mail of user 0");
}

// "mail of User 3": a message file that names its user.
std::string mail_of(const std::string& user) { return "mail of " + user; }

// Every message file of the folder with the user whose record its number
// names in USER.BBS, and no other file of the renaming left.
std::string files_not_with_their_users() {
  // Expects each message file to have been written with mail_of, and returns an empty string when
  // all is in order, otherwise the names at fault for the failure message. It reads the user file
  // as it is on disk, so it has to be called after the import.
  const std::string bbs = read_file_bytes("USER.BBS");
  std::string wrong;
  for (const std::string& name : file_names(".")) {
    const long n = message_file_number(name);
    if (name.ends_with(".TMP") || name == "USER.$RN") wrong += " " + name + " left";
    // A negative number means that the name is not that of a message file.
    if (n < 0) continue;
    const std::size_t at = static_cast<std::size_t>(n) * RECORD_SIZE;
    // A number past the last record has no user. The empty name then does not match the file's
    // text, so a file left behind for a record that no longer exists is reported.
    const std::string user =
        at < bbs.size() ? shown_name(reinterpret_cast<const unsigned char*>(bbs.data()) + at) : "";
    if (read_file_bytes(name) != mail_of(user)) wrong += " " + name;
  }
  return wrong;
}

// Rows 2 and 3 trade places and row 5 is left out, so users 6 to 11 move
// down: their message files follow them (in their own case), user 5's is
// deleted with his leaving, and user 0's stays.  The dry run tells the same
// and touches nothing.
TEST_F(Changes, MessageFilesFollowTheirUsersAndGoWithThoseWhoLeave) {
  Sheet sheet = Sheet::exported();
  // Users 2 and 3 both have a message file and trade numbers, so neither file can take its new
  // name while the other still holds it. This is the case that a plain rename one after the other
  // would get wrong.
  std::swap(sheet.rows[3], sheet.rows[4]);
  sheet.rows.erase(sheet.rows.begin() + 6);
  sheet.save("moved.csv");
  for (int n : {0, 2, 3, 5})
    write_file_bytes(std::to_string(n) + ".BBS", mail_of("User " + std::to_string(n)));
  // Written in small letters, so that the move to record 8 can show that the new name keeps them:
  // 8.bbs, not 8.BBS.
  write_file_bytes("9.bbs", mail_of("User 9"));
  const std::string told =
      "record 3 -> 2 (User 3)\n"
      "record 2 -> 3 (User 2)\n"
      "record 6 -> 5 (User 6)\nrecord 7 -> 6 (User 7)\nrecord 8 -> 7 (User 8)\nrecord 9 -> 8 (User 9)\n"
      "record 10 -> 9 (User 10)\nrecord 11 -> 10 (User 11)\n"
      "record 5 (User 5) leaves for USER.OLD\n"
      "message file 2.BBS -> 3.BBS (User 2)\n"
      "message file 3.BBS -> 2.BBS (User 3)\n"
      "message file 5.BBS (User 5) is deleted, as its user leaves\n"
      "message file 9.bbs -> 8.bbs (User 9)\n"
      "Changes: 0 users changed (0 fields), 8 moved, 1 left, 0 new; 3 unchanged.\n"
      "Message files: 3 to rename, 1 to delete.\n";
  // Taken after all files are laid out, with their contents, so that the dry run is held to
  // changing no byte and adding no file.
  const auto before = files_in(".");
  UserbbsRun dry = userbbs({"import", "--dry-run", "moved.csv"});
  EXPECT_EQ(dry.code, 0) << dry.err;
  EXPECT_EQ(dry.out, told + "Dry run: nothing was written.\n");
  EXPECT_TRUE(files_in(".") == before);

  UserbbsRun run = userbbs({"import", "moved.csv"});
  ASSERT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(
      run.out,
      told +
          "Imported 11 users into USER.BBS; the previous file is USER.BAK; 1 appended to USER.OLD.\n"
          "Message files: 3 renamed, 1 deleted.\n");
  EXPECT_EQ(files_not_with_their_users(), "");
  EXPECT_EQ(file_names("."),
            (std::set<std::string>{"0.BBS", "2.BBS", "3.BBS", "8.bbs", "USER.BAK", "USER.BBS",
                                   "USER.OLD", "moved.csv", "sheet.csv"}));
  // The names alone would look right even if the two files had not been traded, since 2.BBS and
  // 3.BBS exist before and after; only the text tells whose mail it is.
  EXPECT_EQ(read_file_bytes("2.BBS"), mail_of("User 3"));
  EXPECT_EQ(read_file_bytes("8.bbs"), mail_of("User 9"));
}

// Where a file cannot reach its new name, users would get each other's
// mail: the import is refused, the dry run too, and no file is touched.
TEST_F(Changes, AMessageFileThatCannotFollowItsUserStopsTheImport) {
  Sheet sheet = Sheet::exported();
  sheet.rows.erase(sheet.rows.begin() + 3);  // user 2 leaves, users 3 to 11 move down
  sheet.save("left.csv");
  // Each case lays out its own files over the same import. In the first, 3.BBS has to become
  // 2.BBS, but a folder has that name. In the second, 4.BBS and 04.bbs both stand for record 4 and
  // would both have to move to 3.
  const struct Case {
    const char* what;
    std::function<void()> lay_out;
    const char* told;  // the change line
    const char* said;
  } cases[] = {
      {"a folder planted where a file moves to",
       [] {
         write_file_bytes("3.BBS", mail_of("User 3"));
         fs::create_directory("2.BBS");
       },
       "message file 3.BBS (User 3) cannot follow its user\n",
       "1 message file cannot follow its user (3.BBS)"},
      {"a user with two message files",
       [] {
         write_file_bytes("4.BBS", mail_of("User 4"));
         write_file_bytes("04.bbs", mail_of("User 4"));
       },
       "message file 04.bbs (User 4) cannot follow its user\nmessage file 4.BBS (User 4) cannot follow its user\n",
       "2 message files cannot follow their users (04.bbs, 4.BBS)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.lay_out();
    const auto before = files_in(".");
    // The dry run goes first and must give the same refusal as the real run. The snapshot is
    // compared after both, so the real run starts from an untouched folder.
    for (bool dry : {true, false}) {
      UserbbsRun run = dry ? userbbs({"import", "--dry-run", "left.csv"})
                           : userbbs({"import", "left.csv"});
      EXPECT_EQ(run.code, 1);
      EXPECT_NE(run.out.find(c.told), std::string::npos) << run.out;
      EXPECT_EQ(
          run.err,
          std::string("userbbs import: ") + c.said +
              ": a user with more than one message file, or a name that another file holds, stops "
              "them; move those files out of the way\nNothing imported; USER.BBS was left as it was.\n");
      EXPECT_TRUE(files_in(".") == before);
    }
    // Clears the message files for the next case; 3.BBS left from the first would add to what the
    // second is told. The planted folder is removed by name as well, so that it goes whether or
    // not the snapshot lists it.
    for (const auto& [name, bytes] : before)
      if (message_file_number(name) >= 0) fs::remove_all(name);
    fs::remove_all("2.BBS");
  }
}

// Halfway through an interrupted renaming, the files are not where the
// dry run would look for them.
TEST_F(Changes, ADryRunDoesNotPlanOverAnInterruptedRenaming) {
  Sheet sheet = Sheet::exported();
  // Users 0 and 1 trade numbers, so message files would have to be planned for. None is laid out,
  // which leaves USER.$RN as the only cause of the refusal.
  std::swap(sheet.rows[1], sheet.rows[2]);
  sheet.save("swapped.csv");
  write_file_bytes("USER.$RN", "renumber\n");
  const auto before = files_in(".");
  UserbbsRun run = userbbs({"import", "--dry-run", "swapped.csv"});
  // 3 and not the 1 of a refused import: the rows are fine, but the state of the folder stops the
  // run.
  EXPECT_EQ(run.code, 3);
  EXPECT_EQ(
      run.err,
      "userbbs import: a renaming of the message files was interrupted (USER.$RN); a run without --dry-run "
      "finishes it first.\n");
  EXPECT_TRUE(files_in(".") == before);
}

// With no USER.BBS at all, as when a board is restored from an export,
// the rows are the users in their order, and so are their numbers.
TEST_F(Changes, AnExportRestoresABoardThatHasNoUserFile) {
  ASSERT_EQ(userbbs({"export", "-o", "saved.csv"}).code, 0);
  fs::remove("USER.BBS");
  UserbbsRun run = userbbs({"import", "saved.csv"});
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_TRUE(run.out.starts_with("new user at record 0 (User 0)\n")) << run.out;
  EXPECT_TRUE(read_file_bytes("USER.BBS") == original_);
  // The import has just made the file again, and the second half needs the folder without it.
  fs::remove("USER.BBS");
  Sheet sheet = Sheet::exported_from("saved.csv");
  std::swap(sheet.rows[1], sheet.rows[2]);
  sheet.save("swapped.csv");
  run = userbbs({"import", "swapped.csv"});
  EXPECT_EQ(run.code, 1);
  EXPECT_EQ(
      run.err.substr(0, run.err.find('\n')),
      "line 2, record: is 1 but the row is record 0; with no USER.BBS the rows are the users in their order");
  EXPECT_FALSE(fs::exists("USER.BBS"));
}

TEST_F(Changes, LongReportsAreCappedAndSharedChangesWarned) {
  Sheet sheet = Sheet::exported();
  for (std::size_t r = 0; r < 12; ++r) {
    // Nine columns here and last_call_date below make ten changed fields for each of the 12 users,
    // 120 in all.
    for (const char* column :
         {"times_called", "upload_kb", "download_kb", "time_today", "last_msg_area",
          "last_file_area", "download_today_kb", "screen_width", "screen_height"})
      sheet.cell(r, column) = "77";
    sheet.cell(r, "last_call_date") = "02 Dec 26  11:00:00";
    // Set to the same day as last_call_date, so that the two columns agree. It adds nothing to the
    // count: the report has 120 fields, not 132.
    sheet.cell(r, "last_call_iso") = "2026-12-02";
  }
  sheet.save("all.csv");
  UserbbsRun run = userbbs({"import", "--dry-run", "all.csv"});
  EXPECT_EQ(run.code, 0);
  // 100 changes, the line for the 20 more, the summary, one warning for each of the ten columns,
  // and the dry run's closing line: 113 in all.
  EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 100 + 1 + 1 + 10 + 1);
  EXPECT_NE(
      run.out.find(
          "record 0 (User 0): last_call_date '01 Dec 26  10:00:00' -> '02 Dec 26  11:00:00'\n"),
      std::string::npos);
  EXPECT_NE(run.out.find(
                "\n... and 20 more changes\n"
                "Changes: 12 users changed (120 fields), 0 moved, 0 left, 0 new; 0 unchanged.\n"),
            std::string::npos)
      << run.out;
  EXPECT_NE(
      run.out.find(
          "Warning: last_call_date changes for 12 of 12 users; if a spreadsheet reformatted the "
          "column, mark every column as Text and export again.\n"),
      std::string::npos);
  UserbbsRun all = userbbs({"import", "--dry-run", "--all-changes", "all.csv"});
  // With all 120 changes shown, the line about further changes is gone, which leaves 132 lines.
  EXPECT_EQ(std::count(all.out.begin(), all.out.end(), '\n'), 120 + 1 + 10 + 1);
}

// A date the board would not write comes back only as the user's own.
TEST_F(Changes, ADateDamagedInTheFileItselfComesBackByteForByte) {
  set_text(users_[4].last_call_date, "2026/12/01 10:00");
  write_file_bytes("USER.BBS", user_file_bytes(users_));
  Sheet sheet = Sheet::exported();
  EXPECT_EQ(sheet.cell(4, "last_call_iso"), "");
  // Another field of the same user is changed, so that his record is really rebuilt from the row
  // and the damaged date has to survive that.
  sheet.cell(4, "debit_cents") = "5";
  sheet.save("kept.csv");
  UserbbsRun run = userbbs({"import", "kept.csv"});
  EXPECT_EQ(run.code, 0) << run.err;
  users_[4].debit_cents = 5;
  EXPECT_TRUE(read_file_bytes("USER.BBS") == user_file_bytes(users_));
  sheet.cell(5, "last_call_date") = "2026/12/01 10:00";
  sheet.cell(5, "last_call_iso") = "";
  sheet.save("spread.csv");
  run = userbbs({"import", "spread.csv"});
  EXPECT_EQ(run.code, 1);
  // Searching backwards from position 0 can only match at the very start, so this asks whether the
  // message begins with the text.
  EXPECT_EQ(
      run.err.rfind(
          "line 7, last_call_date: '2026/12/01 10:00' is not a date as the board writes it", 0),
      0u)
      << run.err;
}

TEST_F(Changes, TheTrailingPartOfARecordIsDroppedWithAWord) {
  // Three bytes after the last whole record. No user changes, yet the import still writes the
  // file, as this is how the rest gets dropped.
  write_file_bytes("USER.BBS", original_ + "xyz");
  UserbbsRun run = userbbs({"export", "-o", "same.csv"});
  run = userbbs({"import", "same.csv"});
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_NE(
      run.out.find(
          "No changes.\nUSER.BBS ends in 3 bytes that are no whole record; the import drops them "
          "(USER.BAK keeps them).\nImported 12 users"),
      std::string::npos)
      << run.out;
  EXPECT_TRUE(read_file_bytes("USER.BBS") == original_);
  EXPECT_TRUE(read_file_bytes("USER.BAK") == original_ + "xyz");
}

TEST_F(Changes, StandardInputIsImportedAsAFileIs) {
  for (const char* format : {"csv", "json", "jsonl"}) {
    SCOPED_TRACE(format);
    // Each round but the first finds the file that the import before it rewrote, where User 3 is
    // already called User Z.
    write_file_bytes("USER.BBS", original_);
    ASSERT_EQ(userbbs({"export", "--format", format, "-o", "out"}).code, 0);
    // Works on the text of all three formats alike, and hits one user only, since no other name
    // among User 0 to User 11 contains "User 3".
    const std::string text = replaced(read_file_bytes("out"), "User 3", "User Z");
    std::istringstream in(text);
    std::ostringstream out, err;
    // run_userbbs is called directly here, because the context is what carries the input stream
    // that "-" reads from.
    ReportContext context{test_today(), false, out, err, &in};
    EXPECT_EQ(run_userbbs({"import", "--format", format, "-"}, context), 0) << err.str();
    EXPECT_EQ(out.str().substr(0, out.str().find('\n') + 1),
              "record 3 (User 3): name 'User 3' -> 'User Z'\n");
    EXPECT_NE(read_file_bytes("USER.BBS"), original_);
  }
}

// A file that is not what --format says is told what to give instead.
TEST_F(Changes, AFileInAnotherFormThanAskedForGetsAHint) {
  ASSERT_EQ(userbbs({"export", "-o", "users.csv"}).code, 0);
  ASSERT_EQ(userbbs({"export", "--format", "json", "-o", "users.json"}).code, 0);
  ASSERT_EQ(userbbs({"export", "--format", "jsonl", "-o", "users.jsonl"}).code, 0);
  std::string csv = read_file_bytes("users.csv"), semicolons = csv, tabs = csv;
  // Every comma is replaced, the header's too, so the first line alone gives the separator away.
  std::replace(semicolons.begin(), semicolons.end(), ',', ';');
  std::replace(tabs.begin(), tabs.end(), ',', '\t');
  write_file_bytes("semicolons.csv", semicolons);
  write_file_bytes("tabs.csv", tabs);
  const struct Case {
    const char* file;
    const char* format;
    const char* hint;
  } cases[] = {
      {"semicolons.csv", "csv",
       "the columns are separated by ';'; userbbs reads comma-separated files"},
      {"tabs.csv", "csv", "the columns are separated by tabs; userbbs reads comma-separated files"},
      {"users.json", "csv", "this looks like a JSON array; give --format json"},
      {"users.jsonl", "csv", "this looks like JSON lines; give --format jsonl"},
      {"users.csv", "json", "this looks like CSV; give --format csv, or no --format"},
      {"semicolons.csv", "jsonl", "this looks like CSV; give --format csv, or no --format"},
      {"users.jsonl", "json", "this looks like JSON lines, one user per line; give --format jsonl"},
      {"users.json", "jsonl", "this looks like a JSON array; give --format json"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " as " + c.format);
    UserbbsRun run = userbbs({"import", "--format", c.format, c.file});
    EXPECT_EQ(run.code, 1);
    // The whole message is compared: the hint must stand alone, without a list of errors for the
    // rows that follow.
    EXPECT_EQ(run.err, std::string("line 1: ") + c.hint + "\nNothing imported from " + c.file +
                           "; USER.BBS was left as it was.\n");
  }
  EXPECT_TRUE(read_file_bytes("USER.BBS") == original_);
}

// set changes exactly the users list shows for the same filters, with
// values read as the import reads them.
TEST_F(Changes, SetChangesTheUsersListSelects) {
  // Each of the three tries the filters in another way. User 2 is a Twit but called on 1 December,
  // too lately for --older-than 30; user 3 is a Twit whose call is old enough; user 4 fits by the
  // number 3 and, with his date cleared, counts as older than any limit given here.
  users_[2].privilege = Twit;
  users_[3].privilege = Twit;
  set_text(users_[3].last_call_date, "01 Jan 26  10:00:00");
  users_[4].privilege = 3;
  set_text(users_[4].last_call_date, "");
  write_file_bytes("USER.BBS", user_file_bytes(users_));
  UserbbsRun listed = userbbs({"list", "--level", "T,3", "--older-than", "30"});
  // Two users and one line more.
  EXPECT_EQ(std::count(listed.out.begin(), listed.out.end(), '\n'), 3) << listed.out;
  EXPECT_NE(listed.out.find("User 3"), std::string::npos);
  EXPECT_NE(listed.out.find("User 4"), std::string::npos);

  // The level is given as a small letter and told by its name, while the old level 3 has no name
  // and is told as a number.
  UserbbsRun dry =
      userbbs({"set", "--level", "T,3", "--older-than", "30", "--dry-run", "privilege=d"});
  EXPECT_EQ(dry.code, 0) << dry.err;
  EXPECT_EQ(dry.out,
            "record 3 (User 3): privilege Twit -> Disgrace\n"
            "record 4 (User 4): privilege 3 -> Disgrace\n"
            "Changes: 2 users changed (2 fields), 0 moved, 0 left, 0 new; 10 unchanged.\n"
            "2 users selected.\nDry run: nothing was written.\n");
  EXPECT_TRUE(read_file_bytes("USER.BBS") == user_file_bytes(users_));

  // Only user 4 has a cleared date, so he alone may change. His level is still 3, since the run
  // before was a dry one.
  UserbbsRun run = userbbs({"set", "--never-called", "status_flags=1", "credit_cents=250"});
  EXPECT_EQ(run.code, 0) << run.err;
  std::vector<UserRecord> expected = users_;
  expected[4].status_flags = 1;
  expected[4].credit_cents = 250;
  EXPECT_TRUE(read_file_bytes("USER.BBS") == user_file_bytes(expected));
  EXPECT_TRUE(read_file_bytes("USER.BAK") == user_file_bytes(users_));
}

TEST_F(Changes, SetRefusesWhatTheImportWouldRefuse) {
  // The first five cases have a filter, so that the refusal comes from the assignment; the last
  // has a good assignment but no filter. All end with 2, as a wrong command line does, where a
  // refused import ends with 1.
  const struct Case {
    std::vector<std::string> args;
    const char* said;
  } cases[] = {
      {{"set", "--name", "", "privilege=X"}, "privilege: 'X' is no privilege letter or name"},
      {{"set", "--name", "", "nick=Bob"}, "'nick' is not a column of the export"},
      {{"set", "--name", "", "record=4"},
       "record is only shown; the order of the users is RAV_TESK's to change"},
      {{"set", "--name", "", "last_call_date=2026-12-01"},
       "last_call_date: '2026-12-01' is not a date as the board writes it (DD Mon YY  HH:MM:SS)"},
      {{"set", "--name", "", "credit"}, "'credit' is not COLUMN=VALUE"},
      {{"set", "privilege=N"},
       "no filter chosen; give --level, --older-than, --never-called, --deleted, --not-deleted or --name (--name '' "
       "selects every user)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.said);
    UserbbsRun run = userbbs(c.args);
    EXPECT_EQ(run.code, 2);
    EXPECT_EQ(run.err, std::string("userbbs set: ") + c.said + "\n");
  }
  EXPECT_TRUE(read_file_bytes("USER.BBS") == original_);
}

// The subcommand and the option are named once, an unknown subcommand by
// name, and the formats in the sysop's words.
TEST(CommandLine, ErrorsNameTheSubcommandOnce) {
  ScratchDir dir;
  const struct Case {
    std::vector<std::string> args;
    const char* said;
  } cases[] = {
      {{"bogus"},
       "userbbs: 'bogus' is not a subcommand; the subcommands are list, stats, check, export, import, diff, set"},
      {{"list", "--sort", "C"},
       "userbbs list: --sort: a list of key letters, each followed by + or -"},
      {{"list", "--level", "X"},
       "userbbs list: --level: 'X' is neither a privilege letter (T D N P E A S H) nor a number"},
      {{"export", "--format", "xml"},
       "userbbs export: --format: 'xml' is not one of csv, json, jsonl"},
      {{"diff", "--format", "xml"}, "userbbs diff: --format: 'xml' is not one of text, json"},
  };
  for (const Case& c : cases) {
    UserbbsRun run = userbbs(c.args);
    EXPECT_EQ(run.code, 2);
    // Compared as a whole, so a subcommand or option named twice fails the test.
    EXPECT_EQ(run.err, std::string(c.said) + "\n");
  }
  UserbbsRun help = userbbs({"import", "--help"});
  EXPECT_NE(help.out.find("--format csv|json|jsonl"), std::string::npos) << help.out;
}

TEST(List, ADateThatIsNoDateShowsNoDayCount) {
  ScratchDir dir;
  // The day counts below fix the test's today: 14 December shows 10 days, so it is the 24th.
  write_file_bytes("USER.BBS", user_file_bytes({user("Bob Lee", Normal, "2026/02/18 01:07:44"),
                                                user("Ann Sun", Normal, "14 Dec 26  01:07:44")}));
  UserbbsRun run = userbbs({"list"});
  EXPECT_NE(run.out.find("2026/02/18 01:07:44        ?"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("14 Dec 26  01:07:44       10"), std::string::npos) << run.out;
  // A date that cannot be read has no age, so it is not older than even one day. This differs from
  // a cleared date, which --older-than does select.
  EXPECT_EQ(userbbs({"list", "--older-than", "1"}).out.find("Bob Lee"), std::string::npos);
}

// diff after the batch programs, built and run in the folder: what
// RAV_NIX -P deleted is found in USER.OLD, a sort only moves users.
TEST(Diff, TellsWhatTheLastRewriteDid) {
  ScratchDir dir;
  std::vector<UserRecord> users;
  for (int n = 0; n < 6; ++n) {
    // The Twits called long ago and go; a Sysop is never deleted.
    UserFields f = user_spec("User " + std::to_string(n), n % 3 == 1 ? Twit : Sysop,
                             "01 Jan 80  10:00:00", static_cast<std::uint16_t>(10 - n));
    f.tag = n;
    users.push_back(make_user(f));
  }
  write_file_bytes("USER.BBS", user_file_bytes(users));
  EXPECT_EQ(userbbs({"diff", "USER.BBS", "USER.BBS"}).out, "No changes.\n");
  // Without names, diff sets USER.BAK against USER.BBS. No program has rewritten the file yet, so
  // there is no USER.BAK, and that ends with 3.
  UserbbsRun missing = userbbs({"diff"});
  EXPECT_EQ(missing.code, 3);
  EXPECT_EQ(missing.err,
            "userbbs diff: Cannot open file USER.BAK!\nError: USER.BAK is not there.\n");

  ASSERT_EQ(std::system((std::string(RAV_NIX_PATH) + " -P T14 >/dev/null").c_str()), 0);
  UserbbsRun nix = userbbs({"diff"});
  // Differences found end with 1, so callers must not take every code but 0 for a failure.
  EXPECT_EQ(nix.code, 1);
  EXPECT_EQ(nix.out,
            "record 2 -> 1 (User 2)\nrecord 3 -> 2 (User 3)\nrecord 5 -> 3 (User 5)\n"
            "record 1 (User 1) left; it is in USER.OLD\nrecord 4 (User 4) left; it is in USER.OLD\n"
            "Changes: 0 users changed (0 fields), 3 moved, 2 left, 0 new; 1 unchanged.\n");

  // This rewrite makes a new USER.BAK, so the next diff starts from the four users RAV_NIX left,
  // under their new numbers. -s0 takes record 0 into the sort as well.
  ASSERT_EQ(std::system((std::string(RAV_TESK_PATH) + " -s0 C+ >/dev/null").c_str()), 0);
  UserbbsRun tesk = userbbs({"diff", "--format", "json"});
  EXPECT_EQ(tesk.code, 1);
  const nlohmann::json changes = nlohmann::json::parse(tesk.out);
  // Four records in reverse order all change places: 0 with 3 and 1 with 2.
  ASSERT_EQ(changes.size(), 4u) << tesk.out;
  for (const auto& change : changes) {
    EXPECT_EQ(change["change"], "moved");
    EXPECT_TRUE(change["fields"].empty());
    EXPECT_EQ(change["old"]["name"], change["new"]["name"]);
    EXPECT_EQ(change["new"]["record"], change["new_record"]);
  }
  // The entries come by new record number: first the user now at 0, who was the last of the four.
  EXPECT_EQ(changes[0]["old_record"], 3);
  EXPECT_EQ(changes[0]["new_record"], 0);
}

}  // namespace
