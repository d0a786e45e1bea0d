// SPDX-License-Identifier: MIT
// File names in either case: the spelling of each fixed name chosen from
// the directory, the file layer working under those spellings, message
// files, and the start-up that refuses two spellings of one name.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "common/file_io.h"
#include "common/file_set.h"
#include "common/guard.h"
#include "tests/support/scratch_dir.h"

namespace {

using Names = std::set<std::string>;

class FileNames : public ::testing::Test {
 protected:
  void TearDown() override { use_file_names({}); }
  ScratchDir dir;
};

// The spellings in the order of fixed_file_names: USER.BBS, USER.BAK,
// USER.$$$, USER.OLD, USER.$MV, USER.O$$.
std::string spellings(const FileSetNames& names) {
  std::string text;
  for (const auto& [fixed, on_disk] : names.spellings) text += (text.empty() ? "" : " ") + on_disk;
  return text;
}

TEST(ChooseFileNames, EachNameAsItIsSpeltAndNewOnesInTheCaseOfTheBoard) {
  struct Case {
    const char* what;
    std::vector<std::string> listing;
    NameCase board;
    const char* chosen;
  };
  // clang-format off
  const Case cases[] = {
      {"an upper-case board", {"USER.BBS", "USER.OLD", "17.BBS"}, NameCase::Upper,
       "USER.BBS USER.BAK USER.$$$ USER.OLD USER.$MV USER.O$$ USER.$LK USER.$RN"},
      {"a lower-case board", {"user.bbs", "17.bbs"}, NameCase::Lower,
       "user.bbs user.bak user.$$$ user.old user.$mv user.o$$ user.$lk user.$rn"},
      {"a mixed board keeps every spelling it has", {"user.bbs", "USER.OLD", "User.Bak"},
       NameCase::Lower, "user.bbs User.Bak user.$$$ USER.OLD user.$mv user.o$$ user.$lk user.$rn"},
      {"USER.BBS in mixed case makes an upper-case board", {"User.bbs"}, NameCase::Upper,
       "User.bbs USER.BAK USER.$$$ USER.OLD USER.$MV USER.O$$ USER.$LK USER.$RN"},
      {"a swap cut short: no USER.BBS, the backup tells the case", {"user.bak", "user.$$$"},
       NameCase::Lower, "user.bbs user.bak user.$$$ user.old user.$mv user.o$$ user.$lk user.$rn"},
      {"an empty folder", {}, NameCase::Upper,
       "USER.BBS USER.BAK USER.$$$ USER.OLD USER.$MV USER.O$$ USER.$LK USER.$RN"},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FileSetNames names;
    std::string said;
    ASSERT_EQ(choose_file_names(c.listing, &names, &said), NamesStatus::Ready);
    EXPECT_EQ(names.board_case, c.board);
    EXPECT_EQ(spellings(names), c.chosen);
  }
}

TEST(ChooseFileNames, TwoSpellingsOfOneNameAreRefusedInOneLineNamingBoth) {
  struct Case {
    std::vector<std::string> listing;
    const char* said;
  };
  const Case cases[] = {
      {{"user.bbs", "USER.BBS"},
       "USER.BBS and user.bbs are here side by side, one file to DOS; keep only one of them.\n"},
      {{"USER.BBS", "user.old", "User.Old", "USER.OLD"},
       "USER.OLD, User.Old and user.old are here side by side, one file to DOS; keep only one "
       "of them.\n"},
      {{"user.bbs", "USER.$MV", "user.$mv"},
       "USER.$MV and user.$mv are here side by side, one file to DOS; keep only one of them.\n"},
  };
  for (const Case& c : cases) {
    FileSetNames names;
    std::string said;
    EXPECT_EQ(choose_file_names(c.listing, &names, &said), NamesStatus::TwoSpellings);
    EXPECT_EQ(said, c.said);
  }
}

TEST(ChooseFileNames, ARenamedFileKeepsTheCaseOfItsPresentName) {
  EXPECT_EQ(in_case_of("17.bbs", "3.BBS"), "3.bbs");
  EXPECT_EQ(in_case_of("17.BBS", "3.BBS"), "3.BBS");
  EXPECT_EQ(in_case_of("17.Bbs", "3.BBS"), "3.BBS");
}

// The swap, an open and a delete by the programs' own names act on the
// lower-case files, create none in upper case, never replace a file whose
// name differs only in case, and still say USER.BBS in their errors.
TEST_F(FileNames, TheFileLayerWorksUnderTheSpellingsOfTheBoard) {
  write_file_bytes("user.bbs", "old records");
  write_file_bytes("user.old", "archive");
  std::string said;
  ASSERT_EQ(settle_file_names(&said), NamesStatus::Ready) << said;

  file_io::File scratch;
  std::string err;
  ASSERT_TRUE(scratch.open(USER_SCRATCH, file_io::File::Mode::Create, &err)) << err;
  ASSERT_TRUE(scratch.append("new records", 11, &err)) << err;
  ASSERT_TRUE(finish_scratch_file(scratch, &err)) << err;
  EXPECT_FALSE(file_io::rename_noreplace(USER_SCRATCH, USER_BBS, &err));
  EXPECT_EQ(replace_with_backup(&err), SwapResult::Done) << err;

  EXPECT_EQ(file_names(dir.path()), (Names{"user.bak", "user.bbs", "user.old"}));
  EXPECT_EQ(read_file_bytes("user.bbs"), "new records");
  EXPECT_EQ(read_file_bytes("user.bak"), "old records");
  EXPECT_FALSE(file_io::remove_file(USER_MOVE_JOURNAL, &err));
  EXPECT_NE(err.find("USER.$MV"), std::string::npos) << err;
  // Other names are used as given.
  EXPECT_FALSE(file_io::file_exists("USER.TXT"));
  write_file_bytes("USER.TXT", "");
  EXPECT_TRUE(file_io::file_exists("USER.TXT"));
}

TEST_F(FileNames, MessageFilesAreFoundInAnyCaseAndNewOnesNamedInTheCaseOfTheBoard) {
  write_file_bytes("user.bbs", "");
  write_file_bytes("17.bbs", "");
  write_file_bytes("5.BBS", "");
  write_file_bytes("9.BBS", "");
  write_file_bytes("9.bbs", "");
  std::string said;
  ASSERT_EQ(settle_file_names(&said), NamesStatus::Ready);
  struct Case {
    long n;
    NameLookup status;
    const char* name;
    const char* other;
  };
  const Case cases[] = {{17, NameLookup::Found, "17.bbs", ""},
                        {5, NameLookup::Found, "5.BBS", ""},
                        {3, NameLookup::Missing, "3.bbs", ""},
                        {9, NameLookup::TwoSpellings, "9.BBS", "9.bbs"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.n);
    MessageFile found = find_message_file(c.n);
    EXPECT_EQ(found.status, c.status);
    EXPECT_EQ(found.name, c.name);
    EXPECT_EQ(found.other, c.other);
  }
  use_file_names({});
  EXPECT_EQ(find_message_file(3).name, "3.BBS");
}

TEST_F(FileNames, StartUpRefusesTwoSpellingsBeforeTouchingAnything) {
  write_file_bytes("USER.BBS", "upper");
  write_file_bytes("user.bbs", "lower");
  write_file_bytes("user.bak", "backup");
  write_file_bytes("USER.$$$", "finished new file");  // would be a swap to complete
  const Names before = file_names(dir.path());
  DirectoryLock lock;
  std::ostringstream out;
  EXPECT_EQ(guard_file_set(lock, out), GuardStatus::Failed);
  EXPECT_EQ(out.str(),
            "USER.BBS and user.bbs are here side by side, one file to DOS; keep only one of "
            "them.\n");
  EXPECT_FALSE(lock.held());
  EXPECT_EQ(file_names(dir.path()), before);
  EXPECT_EQ(read_file_bytes("USER.BBS"), "upper");
}

// A crash between the two renames of a swap on a lower-case board.
TEST_F(FileNames, StartUpCompletesAnInterruptedSwapInLowerCase) {
  write_file_bytes("user.$$$", std::string(180, 'n'));
  write_file_bytes("user.bak", std::string(180, 'o'));
  DirectoryLock lock;
  std::ostringstream out;
  ASSERT_EQ(guard_file_set(lock, out), GuardStatus::Ready) << out.str();
  EXPECT_EQ(out.str(),
            "Completed an interrupted update: USER.$$$ is now USER.BBS; the previous file is "
            "USER.BAK.\n");
  // The lock file too is made in the board's case, and goes with the lock.
  EXPECT_EQ(file_names(dir.path()), (Names{"user.$lk", "user.bak", "user.bbs"}));
  lock.release();
  EXPECT_EQ(file_names(dir.path()), (Names{"user.bak", "user.bbs"}));
  EXPECT_EQ(read_file_bytes("user.bbs"), std::string(180, 'n'));
}

}  // namespace
