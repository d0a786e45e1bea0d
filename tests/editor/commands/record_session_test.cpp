// SPDX-License-Identifier: MIT
// Field edits and record state commands typed at the command prompt, with
// the user file checked byte for byte afterwards.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "common/vocabulary.h"
#include "tests/editor/commands/command_session.h"

namespace {

using Users = std::vector<UserRecord>;

// A text field as the editor leaves it after an edit: the new text, then
// zeros to the end of the field, whatever the old text left there.
template <std::size_t Width>
void edited(TextField<Width>& field, std::string_view text) {
  // Clearing comes first because set_text alone is not counted on to wipe the tail: after "Xy"
  // replaces a longer password, the rest of the field must be zeros.
  field.fill('\0');
  set_text(field, text);
}

// Rows ending in + save when leaving the record, the others when Q quits. Some rows pin down
// limits: 12.345 becomes 1234 cents, dropping the third decimal, and 999999 stops at 32767, the
// largest signed 16-bit value. Ctrl-R (\x12) brings back the old password, and two backspaces cut
// "Secret" to "Secr". DD still leaves the mark set, so D is no toggle.
TEST(RecordSession, EditsReachTheFileOnlyWhereTyped) {
  struct Case {
    const char* keys;  // followed by Q
    // Describes the expected result on the copy in memory; it may also append a record, which is
    // why it takes the whole vector.
    std::function<void(Users&)> change;
  };
  // clang-format off
  const Case cases[] = {
      {"NJOHN mcDONALD\r", [](Users& u) { edited(u[0].name, "John Mcdonald"); }},
      {"Ao'neil-smith lane\r", [](Users& u) { edited(u[0].address, "O'Neil-Smith Lane"); }},
      {"Popen sesame\r", [](Users& u) { edited(u[0].password, "Open Sesame"); }},
      // A short password over a long one: nothing of the old one is left.
      {"Pxy\r", [](Users& u) { edited(u[0].password, "Xy"); }},
      {"P\x12\b\b\r", [](Users& u) { edited(u[0].password, "Secr"); }},
      {"Vs\r", [](Users& u) { u[0].privilege = Sysop; }},
      {"VH\r", [](Users& u) { u[0].privilege = Hidden; }},
      {"+Nsecond user\r+", [](Users& u) { edited(u[1].name, "Second User"); }},
      {"N\r", [](Users&) {}},
      {"$12\r", [](Users&) {}},  // brief layout: $ and the digits are no commands
      {"X0" "99\r", [](Users& u) { u[0].screen_width = 99; }},
      {"X9" "7\r", [](Users& u) { u[0].screen_height = 7; }},
      {"X2" "1234\r", [](Users& u) { u[0].times_called = 1234; }},
      {"X6" "12\r", [](Users& u) { u[0].upload_kb = 12; }},
      {"X7" "13\r", [](Users& u) { u[0].download_kb = 13; }},
      {"X8" "14\r", [](Users& u) { u[0].download_today_kb = 14; }},
      {"XT" "45\r", [](Users& u) { u[0].time_today = 45; }},
      {"X$" "12.345\r", [](Users& u) { u[0].credit_cents = 1234; }},
      {"X#" "999999\r", [](Users& u) { u[0].debit_cents = 32767; }},
      {"XM" "42\r", [](Users& u) { u[0].last_msg_area = 42; }},
      {"XI" "43\r", [](Users& u) { u[0].last_file_area = 43; }},
      {"XG", [](Users& u) { u[0].option_bits ^= OPT_GRAPHICS; }},
      {"XH", [](Users& u) { u[0].help_level = Expert; }},
      {"D+", [](Users& u) { u[0].status_flags |= STATUS_MARK; }},
      {"DD+", [](Users& u) { u[0].status_flags |= STATUS_MARK; }},
      {"DU+", [](Users&) {}},
      {"+++D", [](Users& u) { u[0].status_flags |= STATUS_MARK; }},  // next wraps to 0
      {"E+", [](Users&) {}},  // an untouched new user never reaches the file
      {"ENnew person\r", [](Users& u) {
         // With three users on file, the new one lands at index 3, built from the defaults plus
         // the typed name.
         u.push_back(new_user_record());
         edited(u.back().name, "New Person");
       }},
      {"EXD", [](Users& u) {
         // A mark alone is enough of a change for the new user to be written, unlike the untouched
         // one in the "E+" row.
         u.push_back(new_user_record());
         u.back().status_flags |= STATUS_MARK;
       }},
  };
  // clang-format on
  for (const Case& c : cases) {
    CommandSession s;
    Users users = sample_users(3);
    write_users(USER_BBS, users);
    ASSERT_TRUE(s.open());
    ASSERT_TRUE(s.run(std::string(c.keys) + "Q")) << c.keys;
    // Applied only after the run, since the same vector supplied the starting file. Bytes the row
    // does not mention must therefore still match what was written at the start.
    c.change(users);
    EXPECT_TRUE(file_holds(USER_BBS, users)) << c.keys;
  }
}

TEST(RecordSession, UnmarkClearsOnlyTheMark) {
  CommandSession s;
  Users users = sample_users(2);
  users[1].status_flags |= STATUS_MARK;
  write_users(USER_BBS, users);
  ASSERT_TRUE(s.open());
  ASSERT_TRUE(s.run("+UQ"));
  EXPECT_NE(s.shown().find("Undelete\r\n"), std::string::npos);
  // The complement is computed as int, so the cast brings it back to the 16 bits of the field; the
  // other status bits stay as they were.
  users[1].status_flags &= static_cast<std::uint16_t>(~STATUS_MARK);
  EXPECT_TRUE(file_holds(USER_BBS, users));
}

TEST(RecordSession, PurgeMovesTheOneMarkedUser) {
  CommandSession s;
  Users users = sample_users(5);
  users[3].status_flags |= STATUS_MARK;
  Users old = {sample_user("Long Gone")};
  write_users(USER_BBS, users);
  write_users(USER_OLD, old);
  ASSERT_TRUE(s.open());
  // The purge starts from record 0 while the mark is on record 3, so it has to search the file and
  // not just look at the current record.
  ASSERT_TRUE(s.run("!Q"));

  EXPECT_NE(
      s.shown().find("Purge deleted users... Purged 1 record.\r\nFile size is 4 records.\r\n"),
      std::string::npos);
  // The backup is the file as it was before the purge: five users, with the mark still on record
  // 3.
  EXPECT_TRUE(file_holds(USER_BAK, users));
  UserRecord moved = users[3];
  // The mark is dropped on the way, because in USER.OLD the same bit means selected for transfer.
  moved.status_flags &= static_cast<std::uint16_t>(~STATUS_MARK);
  old.push_back(moved);
  EXPECT_TRUE(file_holds(USER_OLD, old));
  users.erase(users.begin() + 3);
  EXPECT_TRUE(file_holds(USER_BBS, users));
  EXPECT_FALSE(file_io::file_exists(USER_SCRATCH));
  EXPECT_EQ(s.ed.current_index, 0);
}

TEST(RecordSession, PurgeTakesAMarkStillInMemory) {
  CommandSession s;
  Users users = sample_users(3);
  write_users(USER_BBS, users);
  ASSERT_TRUE(s.open());
  // No move separates D from !, so the mark on record 1 is still pending when the purge begins and
  // must be counted.
  ASSERT_TRUE(s.run("+D!Q"));
  // Copied before the erase below and without a mark. USER.OLD did not exist, so the purge creates
  // it with this one record.
  Users moved = {users[1]};
  EXPECT_TRUE(file_holds(USER_OLD, moved));
  users.erase(users.begin() + 1);
  EXPECT_TRUE(file_holds(USER_BBS, users));
}

TEST(RecordSession, TransferBringsTwoSelectedUsersBack) {
  CommandSession s;
  Users users = sample_users(3);
  // Old One is already selected on disk, while Old Three is selected by the S key just before T,
  // so both a stored and a pending selection must be transferred.
  Users old = {sample_user("Old Zero"), sample_user("Old One", Normal, true),
               sample_user("Old Two"), sample_user("Old Three")};
  write_users(USER_BBS, users);
  write_users(USER_OLD, old);
  ASSERT_TRUE(s.open());
  // Into USER.OLD, select the last record by hand, transfer.
  ASSERT_TRUE(
      s.run("MO+++ST"
            "Q"));

  // The size shown is that of USER.OLD, 4 less 2, and not that of the main file, which grows from
  // 3 to 5.
  EXPECT_NE(s.shown().find("Transfer old users to main file... Transferred 2 records.\r\n"
                           "File size is 2 records.\r\n"),
            std::string::npos);
  EXPECT_NE(s.shown().find("Select\r\n"), std::string::npos);
  // Selected users are appended in file order, after the existing ones, with their marks cleared.
  for (int i : {1, 3}) {
    old[i].status_flags &= static_cast<std::uint16_t>(~STATUS_MARK);
    users.push_back(old[i]);
  }
  EXPECT_TRUE(file_holds(USER_BBS, users));
  EXPECT_TRUE(file_holds(USER_OLD, {old[0], old[2]}));
  // Unlike a purge, a transfer leaves no backup behind.
  EXPECT_FALSE(file_io::file_exists(USER_BAK));
  EXPECT_FALSE(file_io::file_exists(USER_SCRATCH));
  EXPECT_FALSE(s.ed.main_file_mode);
}

TEST(RecordSession, OldFileRecordsCannotBeEdited) {
  CommandSession s;
  Users users = sample_users(2);
  Users old = sample_users(2);
  write_users(USER_BBS, users);
  write_users(USER_OLD, old);
  // The message file and the editor command are supplied so that @ and / would have something to
  // act on; only the open USER.OLD can then be the reason nothing happens.
  write_file_bytes("0.BBS", "message\n");
  s.ed.editor_given = true;
  s.ed.editor_command = "myed";
  ASSERT_TRUE(s.open());
  // The switch prompts again at once in TTY mode, and that very prompt
  // already reads the keys of USER.OLD.
  ASSERT_TRUE(
      s.run("MONAPVDE!/@XG"
            "Q"))
      << s.shown();
  // If N were accepted, it would take the letters after it as a name, so an unchanged file shows
  // that the keys were refused one by one.
  EXPECT_TRUE(file_holds(USER_OLD, old));
  EXPECT_TRUE(file_holds(USER_BBS, users));
  EXPECT_TRUE(s.fake.shell.commands.empty());
  EXPECT_EQ(read_file_bytes("0.BBS"), "message\n");
  // The deletion must be refused before its question is asked, not merely left unanswered.
  EXPECT_EQ(s.shown().find("Delete 0.BBS"), std::string::npos);
}

}  // namespace
