// What every program does at start-up, under the directory lock, before it
// touches a user file: settles a move of users or a swap that a crash cut
// short.
#pragma once

#include <string>

enum class Recovery { NotNeeded, Completed, Failed };

// A crash between the two renames of the swap leaves no USER.BBS, the old
// file as USER.BAK and the finished new one as USER.$$$.  This completes
// that swap.  The state is recognised only when USER.$$$ holds whole records
// and was last written no later than USER.BAK got its name, as the swap's
// order guarantees.  The editor's transfer leaves the same state with
// USER.OLD and USER.O$$, and is completed the same way.
//
// When the journal of a move of users (USER.$MV) is there, it decides
// instead: the move is taken back when the swap had not happened, the swap
// completed when it was cut short between its renames, or only the journal
// dropped when the swap was done.  A journal that cannot be read or does
// not fit the files is left alone (Failed).
//
// *message tells what was done (empty for NotNeeded), or why the program
// cannot go on.  A completed swap whose directory cannot be synced is
// Completed, with the warning in *message.
Recovery recover_interrupted_swap(std::string* message);

// True when the files are in the state recover_interrupted_swap completes
// without a journal; for a program that must not change anything, such as
// a dry run.
bool swap_was_interrupted();
