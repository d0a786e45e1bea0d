// SPDX-License-Identifier: MIT
// The fixed file set of the current directory and the swap that puts a
// rewritten user file in place while keeping a backup.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "common/file_io.h"
#include "common/user_record.h"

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
// The lock that keeps the programs off each other's work (common/guard.h):
// a file the running program makes owner-only, so that another account
// cannot take it.
inline const std::string USER_LOCK = "USER.$LK";
// Written before a sort that moves message files swaps its new USER.BBS
// in, and removed once every file has followed its user
// (common/renumber.h).
inline const std::string USER_RENUMBER_JOURNAL = "USER.$RN";

// File names in either case.  DOS sees one file whatever the case of its
// name, and an emulator such as dosemu2 keeps the files a DOS program made
// under lower-case names (user.bbs, 17.bbs).  So each fixed name of the
// file set is looked up without regard to case and used as it is spelt
// there; a name that is not there yet is made in the case of the board:
// all lower case when USER.BBS is spelt so, upper case otherwise.  Nothing
// is ever renamed to change its case.
enum class NameCase { Upper, Lower };

struct FileSetNames {
  NameCase board_case = NameCase::Upper;
  // Each fixed name, as the programs write it, with its spelling on disk.
  std::vector<std::pair<std::string, std::string>> spellings;
};

enum class NamesStatus {
  Ready,
  TwoSpellings,  // one fixed name spelt two ways side by side: refused
  Unreadable,    // the directory could not be listed
};

// The fixed names: USER.BBS and the files that travel with it.
const std::vector<std::string>& fixed_file_names();

// Chooses the spelling of every fixed name from a listing of the directory.
// TwoSpellings, with *said naming them, when a fixed name is there in two
// spellings (USER.BBS and user.bbs).
NamesStatus choose_file_names(const std::vector<std::string>& listing, FileSetNames* names,
                              std::string* said);

// Lists the current directory, chooses the spellings and has the file layer
// use them from now on.  *said: the line to print when it is not Ready.
NamesStatus settle_file_names(std::string* said);

// Makes names the spellings in use (settle_file_names' last step; the
// default FileSetNames leaves every name as the programs write it).
void use_file_names(const FileSetNames& names);

// The spellings in use (upper case and none before any are settled).
const FileSetNames& file_set_names();

// name in the case of the board: "3.bbs" for "3.BBS" on a lower-case board.
std::string in_board_case(const std::string& name);

// A new name for a file that is renamed, in the case of the file's present
// name: lower case when that is all lower case ("17.bbs" becomes "3.bbs"),
// as given otherwise.
std::string in_case_of(const std::string& present, const std::string& name);

// The refusal of one name spelt two ways: "USER.BBS and user.bbs are here
// side by side, one file to DOS; keep only one of them."
std::string two_spellings_text(const std::vector<std::string>& names);

enum class NameLookup { Found, Missing, TwoSpellings };

struct MessageFile {
  NameLookup status = NameLookup::Missing;
  // Found: the spelling on disk.  Missing: the name to make it under, in
  // the case of the board.  TwoSpellings: one of the two, and other the other.
  std::string name;
  std::string other;
};

// The message file of record n in the current directory, in any case.
MessageFile find_message_file(long n);

// Whole records only: a remainder of fewer than 180 bytes is not a record.
inline std::uint64_t records_in_size(std::uint64_t size) { return size / RECORD_SIZE; }

// The most records a user file may hold: the programs keep the count of
// records in 16 bits, so a larger file would be worked on under a wrapped
// count and lose the rest.  It is refused instead.
inline constexpr std::uint64_t MAX_RECORDS = 65535;

// "17.BBS" for record 17.
std::string message_file_name(long n);

// The number a name of a message file stands for: one to five decimal
// digits, then ".BBS" in either case (17.BBS, 0007.bbs, 12345.BBS).  -1 for
// any other name.
long message_file_number(const std::string& name);

enum class SwapResult {
  Done,        // USER.BBS is the new file, USER.BAK the old one
  Unchanged,   // USER.BBS untouched; the new contents stay in USER.$$$
  HalfDone,    // USER.BBS missing: old contents in USER.BAK, new in USER.$$$
  NotDurable,  // swapped, but the directory could not be synced
};

// Delete USER.BAK, rename USER.BBS to USER.BAK, rename USER.$$$ to
// USER.BBS, then sync the directory.  The caller has finished USER.$$$
// (finish_scratch_file) and closed USER.BBS.  Renames never replace a file, so a
// USER.BAK that cannot be deleted leaves USER.BBS as it was.
SwapResult replace_with_backup(std::string* err);

// What a program prints when the swap did not end as Done: says exactly
// where the old and the new records are.  Empty for Done.
std::string swap_failure_message(SwapResult result, const std::string& err);
// The words for a file that was replaced although the directory could not
// be synced afterwards: "Error: <err>.\n<replaced> was replaced, but ...".
std::string not_durable_message(const std::string& replaced, const std::string& err);

// Readies a finished scratch file (its buffers already written) to take the
// place of `replaces`: gives it that file's owner, group and permission
// bits, syncs it, so that a power loss after the swap never leaves the
// file empty or partial, and closes it.
bool finish_scratch_file(file_io::File& scratch, std::string* err,
                         const std::string& replaces = USER_BBS);
