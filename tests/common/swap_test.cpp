// SPDX-License-Identifier: MIT
// replace_with_backup: the new file takes USER.BBS's place, the old one is
// kept as USER.BAK, and whatever goes wrong, no records are lost.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "common/file_io.h"
#include "common/file_set.h"
#include "tests/support/fault_plan.h"
#include "tests/support/scratch_dir.h"

namespace {

using file_io::Op;
using Names = std::set<std::string>;

// Each test starts with the old records in USER.BBS and the new ones in USER.$$$, in a scratch
// folder of its own. The two contents differ so that reading a file back shows which one it now
// is. Names without a path work because the scratch folder is the current one.
class Swap : public ::testing::Test {
 protected:
  void SetUp() override {
    file_io::set_fault_plan({});
    file_io::reset_counters();
    write_file_bytes("USER.BBS", "old records");
    write_file_bytes("USER.$$$", "new records");
  }
  void TearDown() override { file_io::set_fault_plan({}); }

  SwapResult swap() {
    err.clear();
    SwapResult r = replace_with_backup(&err);
    // The plan is dropped straight after the call, so that nothing a test does to inspect the
    // result can run into it.
    file_io::set_fault_plan({});
    return r;
  }

  ScratchDir dir;
  std::string err;
};

TEST_F(Swap, ReplacesAnEarlierBackup) {
  write_file_bytes("USER.BAK", "older records");
  EXPECT_EQ(swap(), SwapResult::Done);
  EXPECT_EQ(file_names(dir.path()), (Names{"USER.BAK", "USER.BBS"}));
  EXPECT_EQ(read_file_bytes("USER.BBS"), "new records");
  EXPECT_EQ(read_file_bytes("USER.BAK"), "old records");
}

TEST_F(Swap, NoEarlierBackupIsNormal) {
  EXPECT_EQ(swap(), SwapResult::Done);
  EXPECT_EQ(read_file_bytes("USER.BBS"), "new records");
  EXPECT_EQ(read_file_bytes("USER.BAK"), "old records");
}

TEST_F(Swap, UndeletableBackupLeavesUserFileAlone) {
  // A folder in the backup's place makes the delete fail. That is the first step, so both files
  // must still have their own names and contents.
  std::filesystem::create_directory("USER.BAK");
  EXPECT_EQ(swap(), SwapResult::Unchanged);
  EXPECT_NE(err.find("USER.BAK"), std::string::npos) << err;
  EXPECT_EQ(read_file_bytes("USER.BBS"), "old records");
  EXPECT_EQ(read_file_bytes("USER.$$$"), "new records");
  EXPECT_TRUE(std::filesystem::is_directory("USER.BAK"));
}

TEST_F(Swap, FailedStepsNeverLoseAFile) {
  struct Case {
    const char* what;
    // The number picks which operation of that kind fails, counted within one swap. {2,
    // Op::Rename} lets USER.BBS move to USER.BAK and fails the move of USER.$$$ into its place.
    // The older backup is already deleted by then, so that row expects no USER.BAK.
    file_io::FaultPlan plan;
    SwapResult expected;
    Names names;
  };
  // clang-format off
  const Case cases[] = {
      {"delete of USER.BAK", {1, Op::Delete}, SwapResult::Unchanged,
       {"USER.$$$", "USER.BAK", "USER.BBS"}},
      {"USER.BBS to USER.BAK", {1, Op::Rename}, SwapResult::Unchanged, {"USER.$$$", "USER.BBS"}},
      // The old file is put back rather than leave no USER.BBS at all.
      {"USER.$$$ to USER.BBS", {2, Op::Rename}, SwapResult::Unchanged, {"USER.$$$", "USER.BBS"}},
      {"directory sync", {1, Op::Sync}, SwapResult::NotDurable, {"USER.BAK", "USER.BBS"}},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const std::string& name : file_names(dir.path())) std::filesystem::remove(name);
    write_file_bytes("USER.BBS", "old records");
    write_file_bytes("USER.$$$", "new records");
    write_file_bytes("USER.BAK", "older records");
    file_io::reset_counters();
    file_io::set_fault_plan(c.plan);
    EXPECT_EQ(swap(), c.expected);
    EXPECT_FALSE(err.empty());
    EXPECT_EQ(file_names(dir.path()), c.names);
    // The sync comes after both renames, so its failure leaves the new records in place and
    // USER.$$$ gone. In the other rows USER.$$$ must still hold them.
    bool swapped = c.expected == SwapResult::NotDurable;
    EXPECT_EQ(read_file_bytes("USER.BBS"), swapped ? "new records" : "old records");
    if (!swapped) {
      EXPECT_EQ(read_file_bytes("USER.$$$"), "new records");
    }
  }
}

TEST_F(Swap, MissingScratchFileKeepsTheUserFile) {
  std::filesystem::remove("USER.$$$");
  EXPECT_EQ(swap(), SwapResult::Unchanged);
  EXPECT_EQ(file_names(dir.path()), (Names{"USER.BBS"}));
  EXPECT_EQ(read_file_bytes("USER.BBS"), "old records");
}

TEST_F(Swap, FailureMessagesSayWhereTheRecordsAre) {
  EXPECT_EQ(swap_failure_message(SwapResult::Done, ""), "");
  EXPECT_EQ(swap_failure_message(SwapResult::Unchanged, "cannot delete USER.BAK: Is a directory"),
            "\nError: cannot delete USER.BAK: Is a directory.\n"
            "USER.BBS was left unchanged; the new contents are in USER.$$$.\n");
  // No swap in these tests ends as HalfDone, so its message is checked by passing the value in
  // directly.
  EXPECT_NE(swap_failure_message(SwapResult::HalfDone, "x").find("USER.BAK"), std::string::npos);
}

TEST_F(Swap, FinishScratchFileSyncsAndCloses) {
  file_io::File f;
  ASSERT_TRUE(f.open("USER.$$$", file_io::File::Mode::ReadWrite, &err));
  // A failed sync must leave the file open: the second call below uses the same handle and
  // succeeds once the plan is gone.
  file_io::set_fault_plan({1, Op::Sync});
  EXPECT_FALSE(finish_scratch_file(f, &err));
  EXPECT_EQ(err, "cannot sync USER.$$$: Input/output error");
  file_io::set_fault_plan({});
  EXPECT_TRUE(finish_scratch_file(f, &err));
  EXPECT_FALSE(f.is_open());
}

}  // namespace
