// SPDX-License-Identifier: MIT
// What the reliability tests share: user files whose records can each be
// told apart, the state of a folder's files, and runs of the built programs
// (with an environment, as an unprivileged user, or killed at a chosen
// moment).
#pragma once

#include "tests/support/program_run.h"

#include <sys/types.h>

#include <cstdint>
#include <gtest/gtest.h>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "common/user_record.h"
#include "tests/support/user_records.h"

// A case's name for GoogleTest from its label: the letters and digits,
// with "Purge" for a "!" ("RAV_TESK -!" is RAVTESKPurge).
std::string name_of_label(const char* label);
template <typename Case>
std::string case_name_of(const testing::TestParamInfo<Case>& info) {
  return name_of_label(info.param.label);
}

// The user numbered n, with the fields of fields that the number does not
// set.  The number is in the name and the address and seeds the reserved
// bytes, so that a record copied twice or rebuilt instead of carried shows
// up; a status bit no program reads rides along.
UserRecord numbered_user(int n, UserFields fields = {});
// A user file of a user who goes (an old Twit, marked) and one who stays,
// in an order that the sort turns round.
std::string two_users();
// The permission bits of a file, not of what a link leads to; 0 when it
// is not there.
mode_t mode_of(const std::string& path);

// The record as it was before a program marked, unmarked or purged it: the
// mark bit and the last byte of the name are the only bytes any batch
// program changes.
std::string without_mark(std::string record);
std::multiset<std::string> record_multiset(const std::vector<std::string>& records);

// Every entry of a folder: plain files with their bytes, anything else as
// "<directory>" or "<other>".
using FolderState = std::map<std::string, std::string>;
FolderState folder_state(const std::string& dir);
// The names of a state, for messages.
std::string names_of(const FolderState& state);

// True when process pid holds the lock of the folder dir (a flock on its
// lock file USER.$LK), as the kernel's lock table shows it.
bool holds_folder_lock(int pid, const std::string& dir);
// Waits up to timeout_ms for that.
bool wait_for_folder_lock(int pid, const std::string& dir, int timeout_ms);
// Waits up to timeout_ms until process pid sleeps in a write to a full
// pipe, as the kernel's wait channel shows it.
bool wait_until_blocked_in_write(int pid, int timeout_ms);

// True when the test can make permissions bite: not root, or root able to
// run a program as another user.
bool permissions_can_be_tested();
// True when the test can run a program as user 65534, the hostile second
// account: as root, where setuid is allowed.
bool other_account_available();
// Lets user 65534 into a folder the test made (mkdtemp makes it 0700).
void open_folder_to_everyone(const std::string& dir);

// Waits up to timeout_ms until process pid has stopped itself (a test
// build's pause point); false when it ended or ran on instead.
bool wait_until_stopped(int pid, int timeout_ms);

// A process that holds a file of a folder as a running board does
// (board_holder, in this folder): open for reading only ("read"), for
// reading and writing ("write"), or with a lock on one record ("ofd-lock",
// "posix-lock").  It lets go when destroyed or let_go() is called, or by
// itself after `seconds` when that is not negative; as_nobody runs it as
// user and group 65534.
class HeldFile {
 public:
  HeldFile(const std::string& mode, const std::string& dir, const std::string& file,
           bool as_nobody = false, double seconds = -1);
  ~HeldFile();
  HeldFile(const HeldFile&) = delete;
  HeldFile& operator=(const HeldFile&) = delete;
  // True once it said that it holds the file.
  bool holding() const { return holding_; }
  int pid() const { return pid_; }
  void let_go();

 private:
  int pid_ = -1;
  int input_ = -1;
  bool holding_ = false;
};

// Writes into dir an export (made by the built userbbs at userbbs_path)
// that, imported there, makes USER.BBS of `users`, whose records must be
// those of the folder's USER.BBS in the same order; left_out users' rows
// are dropped, so that the import moves them to USER.OLD.
void write_import(const std::string& userbbs_path, const std::string& dir,
                  const std::string& csv_name, const std::string& users,
                  const std::vector<std::size_t>& left_out = {});

// Writes into dir an export of the folder's USER.BBS whose rows are those
// of the old record numbers in `order`, in that order: the import gives
// those users the new numbers, and moves the users left out to USER.OLD.
void write_reordered_import(const std::string& userbbs_path, const std::string& dir,
                            const std::string& csv_name, const std::vector<std::size_t>& order);
