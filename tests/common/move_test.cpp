// SPDX-License-Identifier: MIT
// One move of users: committed, every user ends in exactly one file and the
// journal is gone; rolled back or refused by the swap, every file is as it
// was before the move began.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "common/file_io.h"
#include "common/file_set.h"
#include "common/move.h"
#include "tests/support/fault_plan.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/user_records.h"

namespace {

namespace fs = std::filesystem;
using Files = std::map<std::string, std::string>;

const std::string OLD_FILE = filler_records('r', 3), NEW_FILE = filler_records('r', 2),
                  MOVED = filler_records('m', 1), RECEIVED = filler_records('a', 2);

struct MoveCase {
  const char* label;
  std::string rewritten, receiver;
  Files before;     // besides the rewritten file and USER.$$$
  Files committed;  // after a commit
};

// clang-format off
const MoveCase CASES[] = {
    {"purge into USER.OLD", USER_BBS, USER_OLD,
     // A partial record left by an earlier crash is cut before appending.
     {{USER_OLD, RECEIVED + "torn"}, {USER_BAK, "older"}},
     {{USER_BBS, NEW_FILE}, {USER_BAK, OLD_FILE}, {USER_OLD, RECEIVED + MOVED}}},
    {"purge creating USER.OLD", USER_BBS, USER_OLD, {},
     {{USER_BBS, NEW_FILE}, {USER_BAK, OLD_FILE}, {USER_OLD, MOVED}}},
    {"transfer into USER.BBS", USER_OLD, USER_BBS, {{USER_BBS, RECEIVED}, {USER_OLD_ASIDE, "stale"}},
     {{USER_OLD, NEW_FILE}, {USER_BBS, RECEIVED + MOVED}}},
};
// clang-format on

class UserMoveTest : public testing::TestWithParam<MoveCase> {
 protected:
  void SetUp() override {
    file_io::set_fault_plan({});
    const MoveCase& c = GetParam();
    for (const auto& [name, bytes] : c.before) write_file_bytes(name, bytes);
    write_file_bytes(c.rewritten, OLD_FILE);
    before = files_in(".");
    write_file_bytes(USER_SCRATCH, NEW_FILE);
  }
  void TearDown() override { file_io::set_fault_plan({}); }

  // Opens, begins and appends; the journal is on the disk throughout.
  void begin_and_append(UserMove& move) {
    ASSERT_TRUE(move.open_receiver(&err)) << err;
    ASSERT_TRUE(move.begin(&err)) << err;
    EXPECT_TRUE(fs::exists(USER_MOVE_JOURNAL));
    ASSERT_TRUE(move.append(MOVED.data(), MOVED.size(), &err)) << err;
  }

  Files before;
  std::string err;
  ScratchDir dir;
};

TEST_P(UserMoveTest, ACommitLeavesEveryUserInOneFileAndNoJournal) {
  UserMove move(GetParam().rewritten, GetParam().receiver);
  begin_and_append(move);
  EXPECT_EQ(move.commit(&err), CommitResult::Done) << err;
  Files expected = GetParam().committed;
  EXPECT_EQ(files_in("."), expected);
}

TEST_P(UserMoveTest, ARollBackGivesEveryFileBackAsItWas) {
  UserMove move(GetParam().rewritten, GetParam().receiver);
  begin_and_append(move);
  EXPECT_EQ(move.roll_back(&err), RollbackResult::Restored) << err;
  Files expected = before;
  // The torn record went for good when the receiver was readied.
  if (expected.count(USER_OLD) && GetParam().receiver == USER_OLD) expected[USER_OLD] = RECEIVED;
  EXPECT_EQ(files_in("."), expected);
}

TEST_P(UserMoveTest, ASwapThatCannotBeginIsRolledBackWhole) {
  UserMove move(GetParam().rewritten, GetParam().receiver);
  begin_and_append(move);
  file_io::reset_counters();
  file_io::set_fault_plan({1, file_io::Op::Rename});
  EXPECT_EQ(move.commit(&err), CommitResult::NotSwapped);
  file_io::set_fault_plan({});
  EXPECT_TRUE(commit_failure_message(CommitResult::NotSwapped, move.rewritten(), err).empty());
  EXPECT_EQ(move.roll_back(&err), RollbackResult::Restored) << err;
  EXPECT_FALSE(fs::exists(USER_MOVE_JOURNAL));
  EXPECT_FALSE(fs::exists(USER_SCRATCH));
  EXPECT_EQ(files_in(".")[GetParam().rewritten], OLD_FILE);
  EXPECT_EQ(files_in(".").count(GetParam().receiver), before.count(GetParam().receiver));
}

INSTANTIATE_TEST_SUITE_P(Table, UserMoveTest, testing::ValuesIn(CASES),
                         [](const testing::TestParamInfo<MoveCase>& tested) {
                           std::string name;
                           for (const char* p = tested.param.label; *p; ++p) {
                             if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
                           }
                           return name;
                         });

// Between the two renames the rewritten file has no name: the journal stays
// and the report says where the old and the new contents are.
TEST(UserMoveReport, AHalfDoneSwapSaysWhereBothContentsAre) {
  EXPECT_EQ(commit_failure_message(CommitResult::HalfDone, USER_OLD, "cannot rename USER.$$$: x"),
            "\nError: cannot rename USER.$$$: x.\nUSER.OLD is missing: the old contents are in "
            "USER.O$$, the new contents in USER.$$$.\n");
  EXPECT_EQ(commit_failure_message(CommitResult::NotDurable, USER_BBS, "e"),
            "\nError: e.\nUSER.BBS was replaced, but the change may not survive a power loss.\n");
}

}  // namespace
