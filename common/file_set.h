// The fixed file set of the current directory and the swap that puts a
// rewritten user file in place while keeping a backup.
#pragma once

#include <cstdint>
#include <string>

#include "common/file_io.h"

inline const std::string USER_BBS = "USER.BBS";
inline const std::string USER_OLD = "USER.OLD";
inline const std::string USER_SCRATCH = "USER.$$$";
inline const std::string USER_BAK = "USER.BAK";
// Where USER.OLD waits while the editor's transfer puts its rewritten
// contents in place, so that it is never deleted before its successor has
// its name.
inline const std::string USER_OLD_ASIDE = "USER.O$$";
// Written before users are appended to another file and removed once the
// file they leave has been swapped, so that a crash in between can be told
// apart and taken back or finished (common/move_journal.h).
inline const std::string USER_MOVE_JOURNAL = "USER.$MV";

// Whole records only: a remainder of fewer than 180 bytes is not a record.
inline std::uint64_t records_in_size(std::uint64_t size) { return size / 180; }

// "17.BBS" for record 17.
std::string message_file_name(long n);

enum class SwapResult {
  Done,           // USER.BBS is the new file, USER.BAK the old one
  Unchanged,      // USER.BBS untouched; the new contents stay in USER.$$$
  HalfDone,       // USER.BBS missing: old contents in USER.BAK, new in USER.$$$
  NotDurable,     // swapped, but the directory could not be synced
};

// Delete USER.BAK, rename USER.BBS to USER.BAK, rename USER.$$$ to
// USER.BBS, then sync the directory.  The caller has written, synced and
// closed USER.$$$ and closed USER.BBS.  Renames never replace a file, so a
// USER.BAK that cannot be deleted leaves USER.BBS as it was.
SwapResult replace_with_backup(std::string* err);

// What a program prints when the swap did not end as Done: says exactly
// where the old and the new records are.  Empty for Done.
std::string swap_failure_message(SwapResult result, const std::string& err);

// Syncs and closes a finished scratch file (its buffers already written), so
// that a power loss after the swap never leaves USER.BBS empty or partial.
bool finish_scratch_file(file_io::File& scratch, std::string* err);
