// SPDX-License-Identifier: MIT
// The message files #.BBS follow their users when a rewrite of USER.BBS
// gives the users new record numbers: a sort, or an import.
//
// A file moves from the number of its user's old record to the number of
// the new one, and the file of a user who left USER.BBS is deleted.  The
// work is planned and written down (the journal USER.$RN) before the new
// USER.BBS is swapped in, because from the swap on every file stands at
// the wrong number until it has moved: a program killed in between would
// leave users reading each other's mail.  Whoever starts next finishes the
// work from the journal (recover_interrupted_renumbering).
//
//   prepare    before the swap: finds the message files, plans where each
//              goes, and writes and syncs the journal; the same as plan
//              (which writes nothing, as a dry run needs) and then journal
//   carry_out  after the swap: moves and deletes the files, then removes
//              the journal
//   cancel     when the swap did not happen: removes the journal
//
// Every file is named in the journal with its identity (device and inode),
// so each step can be told done or not from what is on the disk, and the
// work done again after any kill, even a kill while it is being finished.
// A file moves in two steps: first to a temporary name N.TMP that no file
// had when the work was planned, then to its new name, which by then no
// file of the work still holds.  No rename ever replaces a file, and a
// file that is not the one the journal names is never renamed or deleted:
// a name that another account took meanwhile costs at most the files that
// would have moved through it, which stay (or go back) under their old
// names and are reported.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/file_io.h"
#include "common/file_set.h"
#include "common/move.h"

// In NewOrder::old_number_at: a user who had no record before.  No record
// number is this high.
inline constexpr std::uint16_t NEW_USER = 0xFFFF;
static_assert(NEW_USER >= MAX_RECORDS);

// The new USER.BBS in terms of the old one.
struct NewOrder {
  // Records of the USER.BBS that is being replaced.  Only the files of
  // these numbers are looked at.
  std::uint32_t old_total = 0;
  // For each position of the new file, the old record number of the user
  // now there, or NEW_USER.
  std::vector<std::uint16_t> old_number_at;
  // Old record numbers of the users who left the file: their message
  // files are deleted.  An old number in neither list keeps its file where
  // it is, and the file is reported as left behind.
  std::vector<std::uint16_t> left;
};

// One file the renumbering renames or deletes.
struct RenumberStep {
  bool remove = false;  // deleted (its user left); otherwise moved
  file_io::Identity id;
  std::string old_name;
  std::string temp_name, new_name;  // for a move
};

// Everything the journal holds.
struct RenumberPlan {
  file_io::Identity old_bbs;  // USER.BBS before the swap
  file_io::Identity new_bbs;  // the USER.$$$ that the swap puts in its place
  long found = 0;             // message files of the old records
  std::vector<RenumberStep> steps;
  // Files that had to move or go but cannot: a record with several files,
  // a user placed nowhere, a new name taken by a file that stays.
  std::vector<std::string> stays;
};

std::string format_renumber_journal(const RenumberPlan& plan);
// False with *err for anything that format_renumber_journal would not
// write, or that names anything but message files and their temporary
// names in the folder.
bool parse_renumber_journal(const std::string& text, RenumberPlan* plan, std::string* err);

class MessageRenumbering {
 public:
  enum class Planned {
    Ready,        // files to move or delete: the journal is on the disk
    NothingToDo,  // no file needs to move (found() may still count some)
    NoMemory,
    Unreadable,  // the folder could not be listed (*err)
    NotWritten,  // the journal could not be written (*err)
    Invalid,     // the order is not one of the old file (*err)
  };
  // Before the swap, with USER.$$$ finished and USER.BBS still in place:
  // plan, then journal.
  Planned prepare(const NewOrder& order, std::string* err);
  // Finds the message files and plans where each goes; writes nothing.
  // Ready when files are to move or go (not yet journaled), or one of
  // NothingToDo, NoMemory, Unreadable, Invalid.
  Planned plan(const NewOrder& order, std::string* err);
  // Writes and syncs the journal of a Ready plan, with USER.$$$ finished
  // and USER.BBS still in place: Ready, or NotWritten (nothing left).
  Planned journal(std::string* err);
  // What plan found and decided: the steps and the files that stay.
  const RenumberPlan& planned() const { return plan_; }
  // The message files of the old records that were found.
  long found() const { return plan_.found; }

  enum class Outcome {
    Done,         // every file followed its user
    LeftBehind,   // *left_behind names the files that did not, *err why
    JournalLeft,  // the files followed, but the journal could not be removed
  };
  // After the swap: moves and deletes the files, then removes the journal.
  Outcome carry_out(std::vector<std::string>* left_behind, std::string* err);
  // When the swap did not happen: the journal goes, no file was touched.
  void cancel();

 private:
  RenumberPlan plan_;
  bool journaled_ = false;
};

// "Error: 2 message files were not renamed or deleted and may now belong to
// other users: 3.BBS 5.BBS\n", the names sorted, then the reason line of
// reason (common/reason.h) when a rename or delete failed.
std::string left_behind_message(std::vector<std::string> names, const std::string& reason);

// At start-up, under the lock and after recover_interrupted_swap: finishes
// a renumbering that a kill interrupted after the swap, or drops the
// journal of one whose swap never happened.  *message: one line telling
// what was done (empty for NotNeeded), or why the journal was not trusted
// (Failed; the journal is left for the sysop).
Recovery recover_interrupted_renumbering(std::string* message);

bool renumbering_journal_present();
