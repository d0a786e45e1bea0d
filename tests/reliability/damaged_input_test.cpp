// SPDX-License-Identifier: MIT
// Damaged and foreign input for the built programs: odd file sizes, texts
// that fill their fields, values outside the vocabulary, malformed dates,
// and user files, archives, backups and folders that are not what they
// should be.  Each gets a clear message or its documented result; none
// crashes, hangs or loses a record.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "common/vocabulary.h"
#include "tests/reliability/reliability_support.h"
#include "tests/support/pty_session.h"
#include "tests/support/scratch_dir.h"

namespace fs = std::filesystem;

namespace {

// Two files compare equal here when they hold the same users in any order. A multiset keeps count,
// so a user written twice shows up as surely as one lost. The mark is taken off each record first,
// because a run may set or clear it without the user being another one.
std::multiset<std::string> users_of(const std::string& bytes) {
  std::multiset<std::string> users;
  for (const std::string& r : records_in(bytes)) users.insert(without_mark(r));
  return users;
}

// A file that is not there gives a text of its own, so a failed check can tell it from an empty
// file, which gives an empty string.
std::string get(const FolderState& state, const std::string& name) {
  auto found = state.find(name);
  return found == state.end() ? std::string("<missing>") : found->second;
}

// Three users; the middle one a Twit who last called long ago.
std::string three_users() {
  // The calls are 5, 9 and 7 and the second user is marked. A sort by rising calls therefore has
  // work to do on all three records, since the last two must change places, but none on the first
  // one or two alone.
  return user_file_bytes(
      {numbered_user(1, {.times_called = 5, .last_call = "30 Sep 89"}),
       numbered_user(
           2,
           {.times_called = 9, .privilege = Twit, .last_call = "01 Jan 80", .status = STATUS_MARK}),
       numbered_user(3, {.times_called = 7, .privilege = Extra})});
}

// Kills a program still running after this long: a hang fails the test
// instead of stopping the suite.
const long PATIENCE_US = 10'000'000;

// The kill time that the crash tests draw at random serves here as a time limit: 10,000,000
// microseconds, or ten seconds. A program that ends sooner is not touched.
ProgramRun run_in(const std::string& program, const std::vector<std::string>& args,
                  const std::string& dir, bool unprivileged = false) {
  ProgramRun r = run_program(program, args, dir, {{}, unprivileged, PATIENCE_US});
  // This has to be EXPECT, as gtest's fatal ASSERT only compiles in functions that return void.
  // After a hang the caller still goes on with whatever result the killed run gave.
  EXPECT_FALSE(r.killed) << program << " hung";
  return r;
}

// Every length from three whole records down to nothing: a part of a
// record is never a record, and never reaches a rewritten file; the whole
// original stays in USER.BAK.
TEST(DamagedInput, EveryFileLengthFromThreeRecordsDown) {
  const std::string full = three_users();
  ScratchDir dir;
  const std::string d = dir.path().string();
  for (const char* program : {RAV_NIX_PATH, RAV_TESK_PATH}) {
    // Both ends count: the full length checks three whole records, and length 0 an empty file.
    for (std::size_t length = 0; length <= full.size(); ++length) {
      SCOPED_TRACE(std::string(program) + ", " + std::to_string(length) + " bytes");
      // One folder serves every length, so it is emptied each time. A USER.BAK left from the
      // length before would otherwise be taken below for a sign that this run rewrote the file.
      for (const auto& e : fs::directory_iterator(d)) fs::remove_all(e.path());
      const std::string bytes = full.substr(0, length);
      write_file_bytes(d + "/USER.BBS", bytes);
      ProgramRun r = run_in(program, {"-s0", "C+"}, d);
      FolderState after = folder_state(d);
      // The division drops the tail: a file one byte short of three records counts as two, and one
      // a byte short of a single record counts as none.
      const std::size_t whole = length / RECORD_SIZE;
      if (whole == 0) {
        EXPECT_EQ(r.code, 1);
        EXPECT_NE(r.out.find("Empty file.\n"), std::string::npos) << r.out;
        // The whole folder is compared, so the run may leave no backup, lock or work file behind,
        // and the bytes of the partial record must still be in USER.BBS.
        EXPECT_EQ(after, (FolderState{{"USER.BBS", bytes}}));
        continue;
      }
      // A failed run ends the test here, since the checks below only make sense for one that
      // finished its work.
      ASSERT_EQ(r.code, 0) << r.out << r.err;
      EXPECT_NE(r.out.find("File has " + std::to_string(whole) + " entries."), std::string::npos)
          << r.out;
      const std::string bbs = get(after, "USER.BBS");
      EXPECT_EQ(users_of(bbs), users_of(bytes));
      // The presence of USER.BAK tells the two good outcomes apart. With two records and ten
      // bytes, a rewritten USER.BBS has exactly two records and the ten bytes survive in USER.BAK
      // only; a file left alone keeps them at its end.
      if (after.count("USER.BAK")) {
        EXPECT_EQ(bbs.size(), whole * RECORD_SIZE);
        EXPECT_EQ(after.at("USER.BAK"), bytes);
      } else {
        // Already in order: nothing was rewritten.
        EXPECT_EQ(bbs, bytes);
      }
    }
  }
}

// Records no BBS should write: texts that fill their fields with no NUL,
// privileges and help levels outside the vocabulary, dates in every broken
// shape.  The programs take them without fault and carry every byte they
// do not own.
TEST(DamagedInput, RecordsWithValuesOutsideTheFormat) {
  // Each record is numbered by its place in the list, so the users stay distinct. They start as
  // Twits who last called in 1980, and the damage goes on last, so it overrides those values where
  // it touches the same field.
  std::vector<std::string> records;
  auto add = [&](const std::function<void(UserRecord&)>& damage) {
    UserRecord r = numbered_user(static_cast<int>(records.size()),
                                 {.privilege = Twit, .last_call = "01 Jan 80"});
    damage(r);
    records.push_back(bytes_of(r));
  };
  // With no NUL in the field, code that read the name as a C string would run on into the bytes
  // that follow it.
  add([](UserRecord& r) { r.name.fill('N'); });
  add([](UserRecord& r) {
    r.address.fill('A');
    r.password.fill('P');
  });
  add([](UserRecord& r) { r.last_call_date.fill('9'); });
  // The byte 0xFF is negative where char is signed, which is outside what the character class
  // functions of the C library accept unless it is cast to unsigned char first.
  add([](UserRecord& r) { r.last_call_date.fill('\xFF'); });
  // The values include both limits of a signed 16-bit number, and 255 and 256, where a value stops
  // fitting in one byte.
  for (std::int16_t privilege : {-32768, -3, -1, 1, 9, 12, 255, 256, 32767}) {
    add([privilege](UserRecord& r) { r.privilege = privilege; });
  }
  for (std::int16_t help : {-1, 0, 7, 32767}) add([help](UserRecord& r) { r.help_level = help; });
  // The dates break in different places: "xx Sep 89" has no number for the day, "99 Zzz 99" has
  // the right shape but no real day or month, and "31 Feb 89" fails only against a calendar.
  for (const char* date :
       {"", "  ", "xx Sep 89", "14 Sep", "14", "99 Zzz 99", "-5 Sep -9", "+9 Sep +9", "\t9 Sep 89",
        "31 Feb 89", "00 Jan 00", "9999999999999999999", "1\0 Sep 89", "14 S\xE9p 89"}) {
    add([date](UserRecord& r) { set_text(r.last_call_date, date); });
  }
  const std::string original = [&] {
    std::string all;
    for (const std::string& r : records) all += r;
    return all;
  }();

  // The list mixes runs that may move users into USER.OLD (-P and -!) with runs that only rewrite
  // or sort, so the odd values meet the choice of whom to purge as well as the ordering.
  const std::vector<std::pair<const char*, std::vector<std::string>>> runs = {
      {RAV_NIX_PATH, {}},        {RAV_NIX_PATH, {"-P", "1", "1", "1", "1", "1", "1", "1", "1"}},
      {RAV_NIX_PATH, {"-N"}},    {RAV_TESK_PATH, {"-s0", "N+"}},
      {RAV_TESK_PATH, {"D-V+"}}, {RAV_TESK_PATH, {"-s0", "-!", "S-"}},
  };
  for (const auto& [program, args] : runs) {
    SCOPED_TRACE(std::string(program) + (args.empty() ? "" : " " + args[0]));
    // A new folder for each run means that a USER.OLD found afterwards was made by that run alone.
    ScratchDir dir;
    const std::string d = dir.path().string();
    write_file_bytes(d + "/USER.BBS", original);
    ProgramRun r = run_in(program, args, d);
    EXPECT_EQ(r.code, 0) << r.out << r.err;
    FolderState after = folder_state(d);
    // Who is purged is left open; what counts is that each user ends up in one of the two files,
    // once. Joining the files before splitting them into records works only if USER.BBS ends on a
    // record boundary, so a stray tail there would show as well.
    std::string all = get(after, "USER.BBS") + (after.count("USER.OLD") ? after["USER.OLD"] : "");
    EXPECT_EQ(users_of(all), users_of(original));
    // Names that fill the field reach the terminal no longer than the field.
    EXPECT_EQ(r.out.find(std::string(36, 'N')), std::string::npos);
  }
}

// One row of the table: a folder to prepare, a program to run in it and what must come of it. The
// rows name their fields, and C++ wants those names in the order of declaration, so a new field
// must be placed with that in mind. A row that does not mention unchanged expects every file to
// stay as it was.
struct FolderCase {
  const char* label;
  std::function<void(const std::string& dir)> lay_out;
  const char* program;
  std::vector<std::string> args{};
  int code;
  const char* said;           // part of standard output
  bool unchanged = true;      // every file as it was
  bool unprivileged = false;  // needs file permissions to bite
};

// gtest finds this overload by the type of its argument and prints the label when a case fails,
// instead of the raw bytes of the struct.
void PrintTo(const FolderCase& c, std::ostream* os) { *os << c.label; }

// The rows write these bytes as USER.BBS, and the checks compare with the same constant
// afterwards.
const std::string BBS = three_users();
// User 50 is none of the three in BBS, so the record already in the archive cannot be mistaken for
// one that a run moved there.
const std::string OLD = user_file_bytes({numbered_user(50, {.last_call = "01 Jan 87"})});

void with_user_file(const std::string& d) { write_file_bytes(d + "/USER.BBS", BBS); }
// The file inside matters: an empty folder can be deleted by a plain remove call, while one with
// something in it stands in the way for good.
void with_folder(const std::string& d, const char* name) {
  fs::create_directory(d + "/" + name);
  write_file_bytes(d + "/" + name + "/keep", "keep");
}

// clang-format off
const FolderCase FOLDER_CASES[] = {
    {.label = "USER.BBS is a folder, RAV_NIX",
     .lay_out = [](auto& d) { with_folder(d, "USER.BBS"); },
     .program = RAV_NIX_PATH, .code = 2,
     .said = "Cannot open file USER.BBS!\n"},
    {.label = "USER.BBS is a folder, RAV_TESK",
     .lay_out = [](auto& d) { with_folder(d, "USER.BBS"); },
     .program = RAV_TESK_PATH, .code = 2,
     .said = "Cannot open file USER.BBS!\n"},
    {.label = "USER.BBS is a FIFO, RAV_NIX",
     .lay_out = [](auto& d) { ::mkfifo((d + "/USER.BBS").c_str(), 0644); },
     .program = RAV_NIX_PATH, .code = 2,
     .said = "Cannot open file USER.BBS!\n"},
    {.label = "USER.BBS is a FIFO, RAV_TESK",
     .lay_out = [](auto& d) { ::mkfifo((d + "/USER.BBS").c_str(), 0644); },
     .program = RAV_TESK_PATH, .code = 2,
     .said = "Cannot open file USER.BBS!\n"},
    {.label = "USER.BBS unreadable, RAV_NIX",
     .lay_out = [](auto& d) { with_user_file(d); fs::permissions(d + "/USER.BBS", fs::perms::none); },
     .program = RAV_NIX_PATH, .code = 2,
     .said = "Cannot open file USER.BBS!\n", .unprivileged = true},
    {.label = "USER.BBS unreadable, RAV_TESK",
     .lay_out = [](auto& d) { with_user_file(d); fs::permissions(d + "/USER.BBS", fs::perms::none); },
     .program = RAV_TESK_PATH, .code = 2,
     .said = "Cannot open file USER.BBS!\n", .unprivileged = true},
    {.label = "USER.BBS read-only, RAV_NIX",
     .lay_out = [](auto& d) { with_user_file(d); fs::permissions(d + "/USER.BBS", fs::perms::owner_read | fs::perms::others_read); },
     .program = RAV_NIX_PATH, .code = 0,
     .said = " done.\n", .unchanged = false, .unprivileged = true},
    {.label = "USER.BBS read-only, RAV_TESK",
     .lay_out = [](auto& d) { with_user_file(d); fs::permissions(d + "/USER.BBS", fs::perms::owner_read | fs::perms::others_read); },
     .program = RAV_TESK_PATH, .args = {"-s0", "C+"}, .code = 0,
     .said = " done.\n", .unchanged = false, .unprivileged = true},
    {.label = "read-only folder, RAV_NIX",
     .lay_out = [](auto& d) { with_user_file(d); fs::permissions(d, fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec); },
     .program = RAV_NIX_PATH, .code = 2,
     .said = "Error: cannot create the lock file USER.$LK: Permission denied.\n", .unprivileged = true},
    {.label = "read-only folder, RAV_TESK",
     .lay_out = [](auto& d) { with_user_file(d); fs::permissions(d, fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec); },
     .program = RAV_TESK_PATH, .args = {"-s0", "C+"}, .code = 2,
     .said = "Error: cannot create the lock file USER.$LK: Permission denied.\n", .unprivileged = true},
    {.label = "USER.OLD is a folder, RAV_NIX -P",
     .lay_out = [](auto& d) { with_user_file(d); with_folder(d, "USER.OLD"); },
     .program = RAV_NIX_PATH, .args = {"-P"}, .code = 3,
     .said = "Cannot open file USER.OLD!\nError: USER.OLD is a folder, not a plain file.\n"},
    {.label = "USER.OLD is a folder, RAV_NIX without -P",
     .lay_out = [](auto& d) { with_user_file(d); with_folder(d, "USER.OLD"); },
     .program = RAV_NIX_PATH, .code = 0,
     .said = " done.\n", .unchanged = false},
    {.label = "USER.OLD is a folder, RAV_TESK -!",
     .lay_out = [](auto& d) { with_user_file(d); with_folder(d, "USER.OLD"); },
     .program = RAV_TESK_PATH, .args = {"-!", "-s0"}, .code = 3,
     .said = "Error: cannot open file USER.OLD!\nError: USER.OLD is a folder, not a plain file.\nOriginal "
             "USER.BBS was left unchanged.\n"},
    {.label = "USER.$$$ is a folder, RAV_NIX",
     .lay_out = [](auto& d) { with_user_file(d); with_folder(d, "USER.$$$"); },
     .program = RAV_NIX_PATH, .code = 3,
     .said = "Cannot open file USER.$$$!\n"},
    {.label = "USER.BAK is a folder, RAV_NIX -P",
     .lay_out = [](auto& d) { with_user_file(d); write_file_bytes(d + "/USER.OLD", OLD); with_folder(d, "USER.BAK"); },
     .program = RAV_NIX_PATH, .args = {"-P"}, .code = 3,
     .said = "USER.BBS was left unchanged; nobody was deleted.\n"},
    {.label = "USER.BAK is a folder, RAV_TESK -!",
     .lay_out = [](auto& d) { with_user_file(d); write_file_bytes(d + "/USER.OLD", OLD); with_folder(d, "USER.BAK"); },
     .program = RAV_TESK_PATH, .args = {"-!", "-s0"}, .code = 4,
     .said = "Original USER.BBS was left unchanged.\n"},
};
// clang-format on

class Folders : public testing::TestWithParam<FolderCase> {};

// The order of the steps matters. Access is opened before the case is laid out, because a case may
// then take rights away again, and the files are recorded only after that, just before the program
// runs.
TEST_P(Folders, GetAClearMessageAndLoseNothing) {
  const FolderCase& c = GetParam();
  // Permission bits do not stop root, so these cases would prove nothing unless the program can
  // run as an ordinary user.
  if (c.unprivileged && !permissions_can_be_tested()) {
    GTEST_SKIP() << "running as root, and root cannot run a program as another user here";
  }
  ScratchDir dir;
  const std::string d = dir.path().string();
  if (c.unprivileged) open_folder_to_everyone(d);
  c.lay_out(d);
  FolderState before = folder_state(d);
  ProgramRun r = run_in(c.program, c.args, d, c.unprivileged);
  EXPECT_EQ(r.code, c.code) << r.out << r.err;
  EXPECT_NE(r.out.find(c.said), std::string::npos) << r.out;
  // The owner gets full rights to the folder back before the test lists and reads it again.
  fs::permissions(d, fs::perms::owner_all);
  FolderState after = folder_state(d);
  // The comparison covers names as well as contents, so a lock or work file left after an error
  // fails the case too.
  if (c.unchanged) {
    EXPECT_EQ(after, before) << names_of(after);
  } else {
    // The cases that change files all run without -P or -!, so nobody is archived and USER.BBS
    // alone must hold all three users. A read-only USER.BBS can still be replaced, since renaming
    // needs write permission on the folder and not on the file.
    EXPECT_EQ(get(after, "USER.BAK"), BBS);
    EXPECT_EQ(users_of(get(after, "USER.BBS")), users_of(BBS));
  }
}

// gtest allows only letters, digits and underscores in a test name, and names must not repeat. The
// labels hold spaces and dots, so the names come from a generator.
INSTANTIATE_TEST_SUITE_P(Table, Folders, testing::ValuesIn(FOLDER_CASES), case_name_of<FolderCase>);

// An archive that ends in part of a record (an append a crash cut short)
// gets the purged users at a record boundary, so that every record of it
// can still be read.
TEST(DamagedInput, ArchiveEndingInPartOfARecord) {
  // Only runs that append to the archive matter here, hence -P for one program and -! for the
  // other.
  const std::pair<const char*, std::vector<std::string>> runs[] = {{RAV_NIX_PATH, {"-P"}},
                                                                   {RAV_TESK_PATH, {"-!", "-s0"}}};
  for (const auto& [program, args] : runs) {
    SCOPED_TRACE(program);
    ScratchDir dir;
    const std::string d = dir.path().string();
    write_file_bytes(d + "/USER.BBS", BBS);
    // The archive is one whole record and 77 bytes of another. Users appended straight after those
    // bytes would each start 77 bytes late, and a reader that steps by whole records would find
    // none of them.
    write_file_bytes(d + "/USER.OLD", OLD + OLD.substr(0, 77));
    ProgramRun r = run_in(program, args, d);
    EXPECT_EQ(r.code, 0) << r.out;
    FolderState after = folder_state(d);
    const std::string old = get(after, "USER.OLD");
    EXPECT_EQ(old.size() % RECORD_SIZE, 0u);
    EXPECT_EQ(old.compare(0, OLD.size(), OLD), 0);
    // Everything past the first archived record must be users this run moved. Had the 77 bytes
    // been padded out to a full record instead of dropped, the size would still fit, but this
    // count would find one record too many.
    EXPECT_EQ(users_of(get(after, "USER.BBS") + old.substr(OLD.size())), users_of(BBS));
  }
}

// The editor on user files it cannot use: it says so and ends with 1,
// and never offers to create a USER.BBS over one that is there.
TEST(DamagedInput, TheEditorOnAUserFileItCannotUse) {
  struct EditorCase {
    const char* label;
    std::function<void(const std::string&)> lay_out;
  };
  // Opening a FIFO for reading normally waits until something opens it for writing, and nothing
  // does here, so an editor that simply opened it would never come back.
  const EditorCase cases[] = {
      {"USER.BBS is a folder", [](auto& d) { with_folder(d, "USER.BBS"); }},
      {"USER.BBS is a FIFO", [](auto& d) { ::mkfifo((d + "/USER.BBS").c_str(), 0644); }},
  };
  for (const EditorCase& c : cases) {
    SCOPED_TRACE(c.label);
    ScratchDir dir;
    const std::string d = dir.path().string();
    c.lay_out(d);
    FolderState before = folder_state(d);
    // The editor runs in a terminal session of its own, and what it shows there is collected for
    // the checks.
    PtySession editor;
    ASSERT_TRUE(editor.start(plain_terminal_options(RAV_KOLM_PATH, d))) << editor.error();
    std::optional<int> code = editor.wait_exit();
    // The exit code is read only once it is known to be there, as reading an empty optional is
    // undefined.
    ASSERT_TRUE(code.has_value()) << editor.output();
    EXPECT_EQ(*code, 1) << editor.output();
    EXPECT_NE(editor.output().find("Error: could not open USER.BBS."), std::string::npos)
        << editor.output();
    EXPECT_EQ(editor.output().find("Create a new one?"), std::string::npos);
    // Refusing the file must also leave no trace: nothing created beside it and nothing in its
    // place.
    EXPECT_EQ(folder_state(d), before);
  }
}

}  // namespace
