// SPDX-License-Identifier: MIT
// Which user each row of an import is, and so where every user of USER.BBS
// goes: the rows that give a record number keep their order, the rows
// without one (new users) follow them, and the users no row names leave.
// The message files #.BBS are named after the record numbers, so they
// follow this order through the renumbering that the sorter uses too
// (common/renumber.h); the import tells each file that moves or goes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/renumber.h"
#include "report/changes.h"
#include "report/report.h"
#include "report/transfer.h"

struct ImportOrder {
  // For each new record: the old record number (pairing.old_of_new), or -1
  // for a new user; and the old records that leave (pairing.left).
  UserPairing pairing;
  std::vector<std::size_t> row_of_new;  // the import row each new record is
  const std::vector<std::uint32_t>& left = pairing.left;
  ImportOrder() = default;
  ImportOrder(const ImportOrder&) = delete;
  ImportOrder& operator=(const ImportOrder&) = delete;
};

// The order for rows against a USER.BBS of old_count records.  A record
// number given twice, or one beyond the file, is a problem of its line.
// Where there is no USER.BBS at all (a board restored from an export) the
// rows are the users in their order, and a record number, where given,
// must be the row's place, so that the message files stay with them.
bool plan_import_order(const std::vector<RowFacts>& rows, std::size_t old_count, bool no_user_file,
                       ImportOrder* order, std::vector<std::string>* problems);

// True when the order gives some user another record number or lets one
// leave, so that message files may have to be renamed or deleted.
bool moves_message_files(const ImportOrder& order);

// The order as the renumbering of the message files takes it.
NewOrder new_order_of(const ImportOrder& order, std::size_t old_count);

// One change line for each message file of the plan, after the users'
// lines and under the same cap (lines_kept):
//
//   message file 6.BBS -> 5.BBS (Greta Thompson)
//   message file 9.BBS (Bob Lee) is deleted, as its user leaves
//   message file 7.BBS (Hugo Magi) cannot follow its user
//
// A file is named by its name on the disk and by the name its user has in
// old_records.
void add_message_file_lines(const RenumberPlan& plan, std::string_view old_records,
                            std::size_t lines_kept, ChangeReport* report);

// "Message files: 3 to rename, 1 to delete.\n" before the rewrite (and
// ", 1 cannot follow"); "Message files: 3 renamed, 1 deleted.\n" once done.
// Empty when no file moves, goes or stays behind.
std::string message_files_to_change(const RenumberPlan& plan);
std::string message_files_changed(const RenumberPlan& plan);

// An import whose plan leaves message files behind would give users each
// other's mail: the refusal, or empty when every file can follow.
std::string files_that_cannot_follow(const RenumberPlan& plan);

// After the swap: the files moved and deleted, and "Message files: ..."
// said; REPORT_OK, or REPORT_FILE_ERROR after saying which files were left
// behind or that the journal stays.
int carry_out_renumbering(MessageRenumbering& renumbering, const ReportContext& context);
