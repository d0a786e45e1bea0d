// SPDX-License-Identifier: MIT
// The renumbering of the message files as the programs use it: planned
// and journaled before the swap, carried out after it; names that another
// account takes meanwhile; and what the next start makes of a journal,
// trusted or not.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <numeric>
#include <string>
#include <vector>

#include "common/file_set.h"
#include "common/renumber.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/text_edit.h"

namespace {

namespace fs = std::filesystem;
using Files = std::map<std::string, std::string>;

// Every file of the folder but USER.BBS, USER.BAK and the journal.
Files message_files() {
  Files files = files_in(".");
  // These three are checked on their own or change with the swap. USER.$$$ is not taken out, so a
  // swap that did not happen would show up in the comparisons.
  for (const char* name : {"USER.BBS", "USER.BAK", "USER.$RN"}) files.erase(name);
  return files;
}

// An order of `total` records in which each pair (a, b) trades places.
NewOrder trading(std::uint32_t total,
                 const std::vector<std::pair<std::uint16_t, std::uint16_t>>& pairs) {
  NewOrder order;
  order.old_total = total;
  order.old_number_at.resize(total);
  // Starts with everybody in place: the entry at new number n is the old number n. Swapping
  // entries a and b then gives each the other's place.
  std::iota(order.old_number_at.begin(), order.old_number_at.end(), std::uint16_t{0});
  for (auto [a, b] : pairs) std::swap(order.old_number_at[a], order.old_number_at[b]);
  return order;
}

void swap_in_new_user_file() {
  // The old file has to move away first; renaming USER.$$$ over it would leave no USER.BAK.
  fs::rename("USER.BBS", "USER.BAK");
  fs::rename("USER.$$$", "USER.BBS");
}

class Renumber : public testing::Test {
 protected:
  // Also called by the tests themselves, after they clear the folder for the next case. Both files
  // must exist before prepare, since the plan records the identity of each.
  void SetUp() override {
    write_file_bytes("USER.BBS", "old");
    write_file_bytes("USER.$$$", "new");
  }
  ScratchDir dir;
};

// One order of the users with the message files before and after it. `left_behind` lists, sorted,
// the files that must be reported as not moved.
struct OrderCase {
  const char* what;
  std::function<NewOrder()> order;
  Files before, after;
  std::vector<std::string> left_behind;
};

TEST_F(Renumber, EveryFileFollowsItsUser) {
  // clang-format off
  const OrderCase cases[] = {
      {"five-digit numbers trade places with small ones",
       [] { return trading(20000, {{3, 12345}, {10000, 19999}}); },
       {{"3.BBS", "m3"}, {"12345.bbs", "m12345"}, {"10000.BBS", "m10000"}},
       {{"12345.BBS", "m3"}, {"3.bbs", "m12345"}, {"19999.BBS", "m10000"}},
       {}},
      {"a user who left loses the file; a new user gets none",
       [] {
         // New number 1 is a new user, old 1 moves to 2, and old 2 is listed as having left. So
         // 2.BBS is deleted, 1.BBS takes its name, and 3.BBS stays as it is.
         NewOrder order;
         order.old_total = 4;
         order.old_number_at = {0, NEW_USER, 1, 3};
         order.left = {2};
         return order;
       },
       {{"1.BBS", "m1"}, {"2.BBS", "m2"}, {"3.BBS", "m3"}},
       {{"2.BBS", "m1"}, {"3.BBS", "m3"}},
       {}},
      {"a user placed nowhere keeps the file where it is, and says so",
       [] {
         // Old user 1 is neither placed nor listed as having left, so 1.BBS may not be deleted.
         // Old user 2 should move to 1, but that name is still in use, so 2.BBS has to stay too.
         NewOrder order;
         order.old_total = 3;
         order.old_number_at = {0, 2};
         return order;
       },
       {{"1.BBS", "m1"}, {"2.BBS", "m2"}},
       {{"1.BBS", "m1"}, {"2.BBS", "m2"}},
       {"1.BBS", "2.BBS"}},
      {"a temporary name taken by another file is not used",
       [] { return trading(6, {{3, 5}}); },
       {{"3.BBS", "m3"}, {"5.BBS", "m5"}, {"3.TMP", "not ours"}},
       {{"3.BBS", "m5"}, {"5.BBS", "m3"}, {"3.TMP", "not ours"}},
       {}},
  };
  // clang-format on
  for (const OrderCase& c : cases) {
    SCOPED_TRACE(c.what);
    for (const auto& e : fs::directory_iterator(".")) fs::remove(e.path());
    SetUp();
    for (const auto& [name, text] : c.before) write_file_bytes(name, text);
    MessageRenumbering renumbering;
    std::string err;
    // When every file of the case stays behind there is nothing to carry out, so the expected
    // answer follows from the table: 2 of 2 gives NothingToDo, 0 of 3 gives Ready.
    ASSERT_EQ(renumbering.prepare(c.order(), &err), c.left_behind.size() == c.before.size()
                                                        ? MessageRenumbering::Planned::NothingToDo
                                                        : MessageRenumbering::Planned::Ready)
        << err;
    // The swap comes between the plan and the renaming. Until it is done the old numbers are still
    // in force, and files renamed earlier would belong to the wrong users.
    swap_in_new_user_file();
    std::vector<std::string> left;
    // Called after NothingToDo as well, because the files left behind are reported from here.
    renumbering.carry_out(&left, &err);
    // The table holds the names in sorted order, so the test does not depend on the order in which
    // they are reported.
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, c.left_behind);
    EXPECT_EQ(message_files(), c.after);
    EXPECT_FALSE(fs::exists("USER.$RN"));
  }
}

TEST_F(Renumber, AnOrderThatIsNoOrderOfTheOldFileIsRefused) {
  NewOrder twice;
  twice.old_total = 3;
  // Old user 1 appears at two new numbers and old user 2 at none.
  twice.old_number_at = {0, 1, 1};
  NewOrder beyond;
  beyond.old_total = 2;
  beyond.old_number_at = {0, 1};
  // A file of two users has the old numbers 0 and 1, so 2 cannot have left it.
  beyond.left = {2};
  for (const NewOrder& order : {twice, beyond}) {
    MessageRenumbering renumbering;
    std::string err;
    EXPECT_EQ(renumbering.prepare(order, &err), MessageRenumbering::Planned::Invalid);
    // The refusal must come before a journal is written, or the next start would find one for an
    // order that cannot be carried out.
    EXPECT_FALSE(fs::exists("USER.$RN"));
  }
}

// Names that another account takes between the plan and the renaming:
// no file that is not the programs' own is renamed over or deleted, the
// files that cannot reach their new names go back to their old ones and
// are reported, and no temporary name is left.
TEST_F(Renumber, NamesTakenMeanwhileCostOnlyTheFilesThatPassThem) {
  // A file that turns up under `name` after the plan is made, and the state the renaming must end
  // in.
  struct Planted {
    const char* what;
    const char* name;
    Files after;
    std::vector<std::string> left_behind;
  };
  // 4 goes to 5, 5 to 6 (a number without a file), 6 to 4; 7 and 8 trade.
  // clang-format off
  const Planted cases[] = {
      {"a new name", "6.BBS",
       {{"4.BBS", "m4"}, {"5.BBS", "m5"}, {"6.BBS", "planted"}, {"7.BBS", "m8"}, {"8.BBS", "m7"}},
       {"4.BBS", "5.BBS"}},
      {"a temporary name", "7.TMP",
       {{"5.BBS", "m4"}, {"6.BBS", "m5"}, {"7.BBS", "m7"}, {"8.BBS", "m8"}, {"7.TMP", "planted"}},
       {"7.BBS", "8.BBS"}},
  };
  // clang-format on
  for (const Planted& c : cases) {
    SCOPED_TRACE(c.what);
    for (const auto& e : fs::directory_iterator(".")) fs::remove(e.path());
    SetUp();
    NewOrder order = trading(9, {{7, 8}});
    // These three entries turn 4, 5 and 6 in a ring on top of the trade of 7 and 8. The entry at a
    // new number is the old one, so 4 = 6 means that old 6 goes to 4.
    order.old_number_at[4] = 6;
    order.old_number_at[5] = 4;
    order.old_number_at[6] = 5;
    // Number 6 gets no file, so its name is free when the plan is made.
    for (int n : {4, 5, 7, 8})
      write_file_bytes(std::to_string(n) + ".BBS", "m" + std::to_string(n));
    MessageRenumbering renumbering;
    std::string err;
    ASSERT_EQ(renumbering.prepare(order, &err), MessageRenumbering::Planned::Ready) << err;
    swap_in_new_user_file();
    // Planted after prepare, so the plan still counts on the name. With 6.BBS taken, 5 cannot
    // leave its place, and 4 cannot then move to 5; the trade of 7 and 8 goes through. With 7.TMP
    // taken, 7 cannot step aside, so 8 stays as well, while 4 and 5 move.
    write_file_bytes(c.name, "planted");
    std::vector<std::string> left;
    EXPECT_EQ(renumbering.carry_out(&left, &err), MessageRenumbering::Outcome::LeftBehind);
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, c.left_behind);
    // Covers the planted file, whose contents must be unchanged, and any temporary name that was
    // not cleared up.
    EXPECT_EQ(message_files(), c.after);
  }
}

// One state of the folder at the next start. `lay_out` is given the path of a file outside the
// folder, for the case that forges a journal naming it.
struct JournalCase {
  const char* what;
  std::function<void(const std::string& victim)> lay_out;
  Recovery result;
  const char* said;
};

// The journal of a sort of four records whose files 1 and 2 trade places,
// written as the sorter writes it before its swap.
void journal_a_sort() {
  write_file_bytes("1.BBS", "m1");
  write_file_bytes("2.BBS", "m2");
  MessageRenumbering renumbering;
  std::string err;
  // Old 1 goes to 2 and old 2 to 1, each by way of a .TMP name. The journal is left in place
  // because carry_out is not called.
  ASSERT_EQ(renumbering.prepare(trading(4, {{1, 2}}), &err), MessageRenumbering::Planned::Ready)
      << err;
}

void rewrite_journal(const std::function<std::string(std::string)>& change) {
  const std::string text = read_file_bytes("USER.$RN");
  fs::remove("USER.$RN");
  write_file_bytes("USER.$RN", change(text));
  // Sets the mode outright, so that a changed journal is judged by its text and not by permissions
  // that the umask happened to leave.
  fs::permissions("USER.$RN", fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(Renumber, TheNextStartFinishesOrDropsATrustedJournalAndLeavesAnyOtherAlone) {
  const std::string victim = dir.path().string() + ".victim";
  // clang-format off
  const JournalCase cases[] = {
      {"killed after the swap", [](auto&) { journal_a_sort(); swap_in_new_user_file(); },
       Recovery::Completed, "Finished an interrupted renaming of the message files (#.BBS).\n"},
      {"killed after the swap and after the first rename",
       [](auto&) {
         journal_a_sort();
         swap_in_new_user_file();
         // One file is already under its temporary name. Recovery has to go on from there and
         // still end with the two contents traded.
         fs::rename("1.BBS", "1.TMP");
       },
       Recovery::Completed, "Finished an interrupted renaming of the message files (#.BBS).\n"},
      {"killed before the swap", [](auto&) { journal_a_sort(); }, Recovery::Completed,
       "Removed the record of a renaming of the message files that never began"},
      {"killed while the journal was written",
       [](auto&) {
         journal_a_sort();
         // The swap has not happened at this point, so no file has been renamed yet and half a
         // journal can be dropped.
         rewrite_journal([](std::string text) { return text.substr(0, text.size() / 2); });
       },
       Recovery::Completed, "Removed the unfinished record of a renaming"},
      {"USER.BBS neither file", [](auto&) {
         journal_a_sort();
         // Kept under another name, so that the new one cannot be given
         // the same inode.
         fs::rename("USER.BBS", "kept");
         // USER.BBS is now neither the old file nor the new one, so it cannot be told which
         // numbers are in force; neither finishing nor dropping would be justified.
         write_file_bytes("USER.BBS", "another");
       },
       Recovery::Failed, "was not trusted (USER.BBS is neither the file it was written for"},
      {"a journal of another account",
       [](auto&) {
         journal_a_sort();
         // The swap is done in this case and those below, so the same state with a trusted journal
         // would be finished. The refusal thus comes from the journal alone.
         swap_in_new_user_file();
         ASSERT_EQ(::chown("USER.$RN", 65534, 65534), 0);
       },
       Recovery::Failed, "was not trusted (it belongs to another account (user 65534))"},
      {"a journal others may write",
       [](auto&) {
         journal_a_sort();
         swap_in_new_user_file();
         fs::permissions("USER.$RN", fs::perms::others_write, fs::perm_options::add);
       },
       Recovery::Failed, "was not trusted (others may write to it)"},
      {"a journal that is a link",
       [](auto&) {
         journal_a_sort();
         swap_in_new_user_file();
         fs::rename("USER.$RN", "journal");
         fs::create_symlink("journal", "USER.$RN");
       },
       Recovery::Failed, "was not trusted (USER.$RN is a symbolic link"},
      {"a file outside the folder named",
       [](const std::string& v) {
         journal_a_sort();
         swap_in_new_user_file();
         // Puts the outside path where a step names the file to be moved, just before its
         // temporary name.
         rewrite_journal([&](std::string text) { return replaced(text, " 2.BBS 2.TMP", " " + v + " 2.TMP"); });
       },
       Recovery::Failed, "was not trusted (line "},
      {"a name up the tree",
       [](auto&) {
         journal_a_sort();
         swap_in_new_user_file();
         // Aims the temporary name at the parent folder; a rename that followed it would carry the
         // message file out of this one.
         rewrite_journal([](std::string text) { return replaced(text, " 1.TMP ", " ../1.TMP "); });
       },
       Recovery::Failed, "was not trusted (line "},
      {"a user file named", [](auto&) {
         journal_a_sort();
         swap_in_new_user_file();
         // Changes the new name of the step for 1.BBS. Followed, it would rename a message file
         // over the previous user file.
         rewrite_journal([](std::string text) { return replaced(text, " 2.BBS\n", " USER.BAK\n"); });
       },
       Recovery::Failed, "was not trusted (line "},
  };
  // clang-format on
  for (const JournalCase& c : cases) {
    SCOPED_TRACE(c.what);
    for (const auto& e : fs::directory_iterator(".")) fs::remove(e.path());
    SetUp();
    write_file_bytes(victim, "outside");
    c.lay_out(victim);
    // Taken once the case is laid out, so it includes the journal, which a refusal must not
    // remove.
    const Files before = files_in(".");
    std::string message;
    EXPECT_EQ(recover_interrupted_renumbering(&message), c.result) << message;
    EXPECT_NE(message.find(c.said), std::string::npos) << message;
    EXPECT_EQ(read_file_bytes(victim), "outside");
    if (c.result == Recovery::Failed) {
      EXPECT_EQ(files_in("."), before);
    } else {
      EXPECT_FALSE(fs::exists("USER.$RN"));
      EXPECT_FALSE(fs::exists("1.TMP") || fs::exists("2.TMP"));
      // USER.BBS tells which numbering is in force: with "new" in place the two files must have
      // traded contents, with "old" they must be where they began.
      const bool swapped = read_file_bytes("USER.BBS") == "new";
      EXPECT_EQ(read_file_bytes("1.BBS"), swapped ? "m2" : "m1");
      EXPECT_EQ(read_file_bytes("2.BBS"), swapped ? "m1" : "m2");
    }
  }
  // It lies beside the scratch folder and not in it, so the test removes it itself.
  fs::remove(victim);
}

// Whatever format_renumber_journal writes, parse_renumber_journal reads
// back as it was.
TEST(RenumberJournal, ReadsBackWhatItWrites) {
  RenumberPlan plan;
  plan.old_bbs = {2049, 12};
  plan.new_bbs = {2049, 13};
  // Agrees with the lists below: three steps and one file that stays.
  plan.found = 4;
  // The first member marks a deletion, which has neither a temporary nor a new name. The moves
  // cover a lower-case extension, a second form of temporary name, and 65534, the number just
  // below one refused further down.
  plan.steps = {{false, {2049, 20}, "17.BBS", "17.TMP", "3.BBS"},
                {false, {2049, 21}, "3.bbs", "3~1.tmp", "65534.bbs"},
                {true, {2049, 22}, "12345.BBS", "", ""}};
  plan.stays = {"07.BBS"};
  const std::string text = format_renumber_journal(plan);
  RenumberPlan back;
  std::string err;
  ASSERT_TRUE(parse_renumber_journal(text, &back, &err)) << err;
  // Formats the plan that was read and compares the texts, which covers whatever the journal holds
  // without comparing the plans member by member.
  EXPECT_EQ(format_renumber_journal(back), text);
  // Each line breaks one rule: the new name equals the old, the temporary name has another file's
  // number, the number 65535 is too high, an identity number has a leading zero, a deletion names
  // a .TMP file, or a word is left over.
  for (const char* wrong :
       {"move 2049 20 17.BBS 17.TMP 17.BBS", "move 2049 20 17.BBS 3.TMP 3.BBS",
        "move 2049 20 17.BBS 17.TMP 65535.BBS", "move 2049 020 17.BBS 17.TMP 4.BBS",
        "delete 2049 20 17.TMP", "move 2049 20 17.BBS 17.TMP 3.BBS extra"}) {
    SCOPED_TRACE(wrong);
    std::string changed = text;
    // Replaces the first step up to its line end, which stays, so the rest of the journal is still
    // well formed and the refusal comes from this line.
    changed.replace(changed.find("move 2049 20"),
                    changed.find('\n', changed.find("move 2049 20")) - changed.find("move 2049 20"),
                    wrong);
    EXPECT_FALSE(parse_renumber_journal(changed, &back, &err));
  }
}

}  // namespace
