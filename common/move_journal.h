// SPDX-License-Identifier: MIT
// The record of a move of users from one user file to another, kept while
// the move can be cut short: from before the first user is appended to the
// receiving file until the file they leave has been swapped.  Without it a
// crash after the append and before the swap leaves those users in both
// files.
#pragma once

#include <cstdint>
#include <string>

#include "common/file_io.h"

struct MoveJournal {
  std::string receiver;  // the file the users are appended to
  bool receiver_existed = false;
  std::uint64_t receiver_length = 0;  // its length before the append
  std::string rewritten;              // USER.BBS, or USER.OLD for a transfer
  std::string aside;                  // where the swap sets the rewritten file
  std::string scratch = "USER.$$$";
  // The rewritten file as it was before the swap: a rename keeps both.
  std::uint64_t device = 0, inode = 0;
  // The receiver, as it was opened for the append: only this file is ever
  // cut back or removed when the move is taken back.
  file_io::Identity receiver_id;
};

// The journal of a move out of rewritten (USER.BBS, or USER.OLD for the
// editor's transfer) into receiver, which held length bytes before it (or
// did not exist).  The swap sets USER.BBS aside as USER.BAK and USER.OLD as
// USER.O$$.
MoveJournal move_out_of(const std::string& rewritten, const std::string& receiver, bool existed,
                        std::uint64_t length);

// Fills in the identity of journal->rewritten, then writes USER.$MV and
// syncs it and the directory.  journal->receiver_id is the caller's, from
// the open receiver.  Nothing may be appended before this returns true.
bool begin_move(MoveJournal* journal, std::string* err);

// Removes USER.$MV and syncs the directory (a failed sync is harmless: a
// journal that comes back is dropped again): the move is either done or
// taken back.  A missing journal is no error.
bool end_move(std::string* err);

bool move_journal_present();

// The text of a journal and back; false with *err for anything that is not
// exactly what format_move_journal writes, or that names anything but the
// plain names of the file set that a move uses.
std::string format_move_journal(const MoveJournal& journal);
bool parse_move_journal(const std::string& text, MoveJournal* journal, std::string* err);

enum class JournalRead { Read, Empty, Unusable };
// Reads USER.$MV, when it can be trusted (common/journal_file.h).  Empty:
// created and killed before its one write.  Unusable, with *err, for a
// journal that is not trusted or not whole.
JournalRead read_move_journal(MoveJournal* journal, std::string* err);

// True when name may be the receiver of a move out of rewritten: a plain
// name of the folder, printable, and none of the files that the swap or
// the journals use.
bool is_receiver_name(const std::string& name, const std::string& rewritten);

// True when path is the file the journal recorded as the rewritten one
// (before or after the swap renamed it).
bool is_recorded_file(const MoveJournal& journal, const std::string& path);
