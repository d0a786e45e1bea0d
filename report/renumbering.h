// SPDX-License-Identifier: MIT
// Which user each row of an import is, and so where every user of USER.BBS
// goes: the rows that give a record number keep their order, the rows
// without one (new users) follow them, and the users no row names leave.
// The message files #.BBS are named after the record numbers, so this
// plan is also the renumbering of the message files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "report/changes.h"
#include "report/transfer.h"

struct RenumberPlan {
  // For each new record: the old record number (pairing.old_of_new), or -1
  // for a new user; and the old records that leave (pairing.left).
  UserPairing pairing;
  std::vector<std::size_t> row_of_new;  // the import row each new record is
  const std::vector<std::uint32_t>& left = pairing.left;
  RenumberPlan() = default;
  RenumberPlan(const RenumberPlan&) = delete;
  RenumberPlan& operator=(const RenumberPlan&) = delete;
};

// The plan for rows against a USER.BBS of old_count records.  A record
// number given twice, or one beyond the file, is a problem of its line.
// Where there is no USER.BBS at all (a board restored from an export) the
// rows are the users in their order, and a record number, where given,
// must be the row's place, so that the message files stay with them.
bool plan_renumbering(const std::vector<RowFacts>& rows, std::size_t old_count, bool no_user_file,
                      RenumberPlan* plan, std::vector<std::string>* problems);

// True when the plan gives some user another record number or lets one
// leave, so that message files would have to be renamed or deleted.
bool moves_message_files(const RenumberPlan& plan);

// The seam where the message files follow the plan.  The renaming of
// message files is one journaled transaction shared by the programs, and
// until the import takes part in it, an import whose plan would move or
// delete a message file is refused: the reason, or empty when no message
// file is in the way.
std::string message_files_in_the_way(const RenumberPlan& plan);
