// SPDX-License-Identifier: MIT
// Export then import gives back USER.BBS byte for byte, in every format,
// for generated boards and for records of random bytes; an edited text
// keeps the bytes after its NUL as the editor would; and no failing file
// operation of an import loses or mixes records.
#include <cstdlib>
#include <filesystem>

#include "common/file_io.h"
#include "common/guard.h"
#include "report_fixture.h"
#include "tests/support/fault_plan.h"

namespace {

const char* const FORMATS[] = {"csv", "json", "jsonl"};

// The export is imported over a USER.BBS whose every record differs from
// it in one byte of times_called, so that the import has to write each.
void expect_round_trip(const std::string& original) {
  std::string changed = original;
  for (std::size_t r = 0; r < changed.size() / RECORD_SIZE; ++r)
    changed[r * RECORD_SIZE + record_layout::TIMES_CALLED] ^= 1;
  for (const char* format : FORMATS) {
    SCOPED_TRACE(format);
    write_file_bytes("USER.BBS", original);
    std::filesystem::remove("USER.BAK");
    UserbbsRun out = userbbs({"export", "--format", format, "-o", "users.out"});
    ASSERT_EQ(out.code, 0) << out.err;
    UserbbsRun same = userbbs({"import", "--format", format, "users.out"});
    ASSERT_EQ(same.code, 0) << same.err;
    EXPECT_EQ(same.out, "No changes.\nUSER.BBS already holds these users; nothing was written.\n");
    write_file_bytes("USER.BBS", changed);
    UserbbsRun in = userbbs({"import", "--format", format, "users.out"});
    ASSERT_EQ(in.code, 0) << in.err;
    EXPECT_TRUE(read_file_bytes("USER.BBS") == original);
    EXPECT_TRUE(read_file_bytes("USER.BAK") == changed);
    EXPECT_FALSE(std::filesystem::exists("USER.$$$"));
  }
}

TEST(RoundTripTest, GeneratedBoardsComeBackByteForByte) {
  ScratchDir dir;
  for (const char* seed : {"1", "7"}) {
    std::string command = std::string(MKUSERS_PATH) + " -s " + seed + " -o SAMPLE 700 >/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0);
    expect_round_trip(read_file_bytes("SAMPLE"));
  }
}

// Random bytes give texts without a NUL, control characters, quotes, commas
// and line breaks in texts, every CP437 character and odd values throughout.
TEST(RoundTripTest, RandomRecordsComeBackByteForByte) {
  ScratchDir dir;
  expect_round_trip(random_records(400, 2026));
}

// Texts of every length, ending exactly at the field's end or one short.
TEST(RoundTripTest, TextsOfEveryLengthComeBack) {
  ScratchDir dir;
  std::string bytes = random_records(37, 5);
  for (std::size_t n = 0; n < 37; ++n) {
    char* name = bytes.data() + n * RECORD_SIZE;
    for (std::size_t i = 0; i < record_layout::NAME_WIDTH; ++i)
      name[i] = i < n ? 'A' : (i == n ? '\0' : '\xEE');
  }
  expect_round_trip(bytes);
}

TEST(RoundTripTest, AnEditedNameKeepsTheBytesAfterItsNulAsTheEditorWould) {
  ScratchDir dir;
  UserRecord r = user("Bob Lee", 2, "01 Dec 26");
  for (std::size_t i = 8; i < r.name.size(); ++i) r.name[i] = static_cast<char>('a' + i % 26);
  write_file_bytes("USER.BBS", user_file_bytes({r}));
  ASSERT_EQ(userbbs({"export", "-o", "users.csv"}).code, 0);
  for (const std::string& edited :
       {std::string("Robert Leeson"), std::string("Al"), std::string("\u00c5sa \u00c9")}) {
    SCOPED_TRACE(edited);
    write_file_bytes("edited.csv", replaced(read_file_bytes("users.csv"), "Bob Lee", edited));
    ASSERT_EQ(userbbs({"import", "edited.csv"}).code, 0);
    UserRecord expected = r;
    std::string cp437 = edited == "\u00c5sa \u00c9" ? "\x8Fsa \x90" : edited;
    set_text(expected.name, cp437);
    // What stood between the new end and the old one was the old text, not
    // bytes after a NUL; the export does not carry it.
    for (std::size_t i = cp437.size() + 1; i < 7; ++i) expected.name[i] = '\0';
    EXPECT_TRUE(read_file_bytes("USER.BBS") == user_file_bytes({expected}));
  }
}

// Each file operation of the import made to fail in turn, on an import
// that only changes fields and on one that moves a user to USER.OLD:
// USER.BBS is then the old file or the new one, or (between the renames)
// the old one is USER.BAK and the new one USER.$$$; never a mixture, never
// nothing.  The next import then ends where a clean one does, with the
// user who left in USER.OLD exactly once.
TEST(RoundTripTest, EveryFailingFileOperationLeavesOneWholeFile) {
  ScratchDir dir;
  const UserRecord one = user("Old One", 2, "01 Dec 26"), two = user("Old Two", 0, "");
  const std::string old_file = user_file_bytes({one, two});
  UserRecord changed = two;
  changed.credit_cents = 1500;
  const struct Case {
    const char* what;
    std::string new_file, archive;
  } cases[] = {
      {"fields changed", user_file_bytes({one, changed}), ""},
      {"a user leaves", user_file_bytes({two}), user_file_bytes({one})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The export names each row's user by its record in old_file.
    write_file_bytes("USER.BBS", c.new_file == user_file_bytes({two}) ? old_file : c.new_file);
    ASSERT_EQ(userbbs({"export", "-o", "new.csv"}).code, 0);
    if (c.archive.empty()) {
      std::filesystem::remove("USER.BBS");
    } else {
      std::string csv = read_file_bytes("new.csv");
      const std::size_t first_row = csv.find("\r\n") + 2;
      csv.erase(first_row, csv.find("\r\n", first_row) + 2 - first_row);
      write_file_bytes("new.csv", csv);
    }
    for (long n = 1;; ++n) {
      SCOPED_TRACE(n);
      for (const auto& e : std::filesystem::directory_iterator("."))
        if (e.path().filename() != "new.csv") std::filesystem::remove(e.path());
      write_file_bytes("USER.BBS", old_file);
      file_io::reset_counters();
      file_io::set_fault_plan({n, std::nullopt});
      UserbbsRun run = userbbs({"import", "new.csv"});
      file_io::set_fault_plan({});
      const bool fault_hit = file_io::operation_count() >= n;
      const std::string now = read_file_bytes("USER.BBS");
      if (std::filesystem::exists("USER.BBS")) {
        EXPECT_TRUE(now == old_file || now == c.new_file);
        // A swap done but not synced is reported, with the old file kept.
        if (run.code != 0) {
          EXPECT_TRUE(now == old_file || read_file_bytes("USER.BAK") == old_file) << run.err;
        }
      } else {
        EXPECT_TRUE(read_file_bytes("USER.BAK") == old_file);
        EXPECT_TRUE(read_file_bytes("USER.$$$") == c.new_file);
        EXPECT_NE(run.code, 0);
      }
      if (!fault_hit) {
        EXPECT_EQ(run.code, 0) << run.out << run.err;
        EXPECT_TRUE(now == c.new_file);
        break;
      }
      // Once swapped, the export's record numbers are those of a file that
      // is gone: what is left to the next run is only its recovery.
      if (read_file_bytes("USER.BBS") == c.new_file) {
        DirectoryLock next_start;
        std::ostringstream said;
        EXPECT_EQ(guard_file_set(next_start, said), GuardStatus::Ready) << said.str();
      } else {
        UserbbsRun next = userbbs({"import", "new.csv"});
        EXPECT_EQ(next.code, 0) << next.out << next.err;
      }
      EXPECT_TRUE(read_file_bytes("USER.BBS") == c.new_file);
      EXPECT_TRUE(read_file_bytes("USER.OLD") == c.archive);
      EXPECT_FALSE(std::filesystem::exists("USER.$MV"));
      EXPECT_FALSE(std::filesystem::exists("USER.$$$"));
    }
  }
}

}  // namespace
