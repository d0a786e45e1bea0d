// SPDX-License-Identifier: MIT
// userbbs check: one line per finding in the words the sysop reads, exit 1
// with findings and 0 without, and the file never changed.
#include "report_fixture.h"

namespace {

// Builds small user files in a scratch directory, runs userbbs check on them, and compares the
// exit code and the text printed, with the file's bytes read back where a check must not alter
// them. A damaged record starts out as a valid one and gets a single change, so its finding can be
// traced to that change. Each test makes its ScratchDir before it writes or runs anything, because
// the files go by relative names.
UserRecord damaged(void (*damage)(UserRecord&)) {
  UserRecord r = user("Good User", 2, "01 Dec 26");
  damage(r);
  return r;
}

// Records count from 0: the intact Sysop is record 0, so the damaged one is record 1. The year 69
// has to be read as 2069 to lie in the future, 29 Feb 25 fails because 2025 is no leap year, and
// the escape byte in a bad date must come out as a question mark.
TEST(CheckTest, EachKindOfDamageIsOneFinding) {
  struct Case {
    UserRecord record;
    std::string finding;
  } cases[] = {
      {damaged([](UserRecord& r) { r.name.fill('A'); }), "record 1: name has no NUL"},
      {damaged([](UserRecord& r) { r.address.fill('B'); }), "record 1: address has no NUL"},
      {damaged([](UserRecord& r) { r.password.fill('C'); }), "record 1: password has no NUL"},
      {damaged([](UserRecord& r) { r.privilege = 12; }), "record 1: privilege 12 is not a level"},
      {damaged([](UserRecord& r) { r.privilege = 3; }), "record 1: privilege 3 is not a level"},
      {damaged([](UserRecord& r) { r.help_level = 5; }),
       "record 1: help level 5 is not a help level"},
      {damaged([](UserRecord& r) { set_text(r.last_call_date, "31 Feb 99"); }),
       "record 1: last call '31 Feb 99' is not a date"},
      {damaged([](UserRecord& r) { set_text(r.last_call_date, "29 Feb 25"); }),
       "record 1: last call '29 Feb 25' is not a date"},
      {damaged([](UserRecord& r) { set_text(r.last_call_date, "7 Sep 89"); }),
       "record 1: last call '7 Sep 89' is not a date"},
      {damaged([](UserRecord& r) { set_text(r.last_call_date, "14 Spt 89\x1b[2J"); }),
       "record 1: last call '14 Spt 89?[2J' is not a date"},
      {damaged([](UserRecord& r) { set_text(r.last_call_date, "25 Dec 26"); }),
       "record 1: last call lies in the future"},
      {damaged([](UserRecord& r) { set_text(r.last_call_date, "01 Jan 69"); }),
       "record 1: last call lies in the future"},
      {damaged([](UserRecord& r) { r.last_call_date.fill('9'); }),
       "record 1: last call has no NUL"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.finding);
    ScratchDir dir;
    const std::string bytes = user_file_bytes({user("Sysop", 10, "24 Dec 26"), c.record});
    write_file_bytes("USER.BBS", bytes);
    UserbbsRun run = userbbs({"check"});
    EXPECT_EQ(run.code, 1);
    // Only the first line is compared, so further findings for the same record do not matter. With
    // no output find gives npos, npos + 1 wraps to 0, and the empty string fails the comparison.
    EXPECT_EQ(run.out.substr(0, run.out.find('\n') + 1), c.finding + "\n") << run.out;
    EXPECT_TRUE(read_file_bytes("USER.BBS") == bytes);
  }
}

// Each later namesake is paired with the first one, record 1, so 3 and 5 are not reported as a
// pair. The unnamed records 2 and 4 must not count as the same name.
TEST(CheckTest, TheSameNameInAnyCaseAndStrayBytesAreFindings) {
  ScratchDir dir;
  std::string bytes = user_file_bytes(
      {user("Sysop", 10, "24 Dec 26"), user("Ann Sun", 2, "01 Dec 26"), user("", 2, ""),
       user("ANN SUN", 2, "02 Dec 26"), user("", 2, ""), user("ann sun", 4, "")});
  bytes += std::string(100, 'x');
  write_file_bytes("USER.BBS", bytes);
  UserbbsRun run = userbbs({"check"});
  EXPECT_EQ(run.code, 1);
  EXPECT_EQ(run.out,
            "records 1 and 3: the same name\n"
            "records 1 and 5: the same name\n"
            "file: 100 stray bytes after the last whole record\n");
  EXPECT_TRUE(read_file_bytes("USER.BBS") == bytes);
}

// Levels -2 and 11, an empty last call, a real leap day and a time after the date all have to
// pass.
TEST(CheckTest, ACleanFileSaysNothingAndExitsZero) {
  ScratchDir dir;
  write_file_bytes("USER.BBS",
                   user_file_bytes({user("Sysop", 10, "24 Dec 26"), user("Ann Sun", -2, ""),
                                    user("Old Timer", 11, "29 Feb 96  10:00:00")}));
  UserbbsRun run = userbbs({"check"});
  EXPECT_EQ(run.code, 0);
  EXPECT_EQ(run.out, "");
  write_file_bytes("USER.OLD", std::string(7, '\0'));
  EXPECT_EQ(userbbs({"check", "--file", "USER.OLD"}).out,
            "file: 7 stray bytes after the last whole record\n");
}

// Every length from three records down to nothing, as a cut file has it.
TEST(CheckTest, EveryLengthOfACutFileIsReadWithoutLosingAByte) {
  ScratchDir dir;
  const std::string full = random_records(3, 9);
  // The test comes before the decrement, so the body sees full.size() first and 0 last, and the
  // unsigned counter never wraps inside it.
  for (std::size_t size = full.size() + 1; size-- > 0;) {
    const std::string bytes = full.substr(0, size);
    write_file_bytes("USER.BBS", bytes);
    for (const char* command : {"check", "list", "stats", "export"}) {
      UserbbsRun run = userbbs({command});
      // Findings may give 1, but a cut file must not become a file error, which is 3.
      EXPECT_LE(run.code, 1) << command << " " << size << run.err;
    }
    EXPECT_TRUE(read_file_bytes("USER.BBS") == bytes);
  }
}

TEST(CheckTest, AMissingFileIsAFileError) {
  ScratchDir dir;
  UserbbsRun run = userbbs({"check"});
  EXPECT_EQ(run.code, 3);
  EXPECT_NE(run.err.find("USER.BBS"), std::string::npos);
}

}  // namespace
