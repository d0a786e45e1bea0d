// SPDX-License-Identifier: MIT
// How import and set put a new USER.BBS in place: written to USER.$$$ in
// large pieces, synced, and swapped in with USER.BAK kept.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "report/report.h"

#include <vector>

#include "common/file_io.h"

// USER.$$$ written, from pieces of whole records in their order, and
// synced; false with *err.
bool write_scratch(const std::vector<file_io::File::Piece>& records, std::string* err);

struct RewriteWatch;
class MessageRenumbering;

// What a rewrite did: REPORT_OK, or REPORT_FILE_ERROR after the words of
// why; and whether the new USER.BBS took the place of the old one, which
// may be so after an error too (a swap that could not be synced).
struct SwapOutcome {
  int code = REPORT_FILE_ERROR;
  bool in_place = false;
};

// Journals a planned renumbering of the message files (when there is one)
// once USER.$$$ is finished, as the last step before the swap; false with
// *err.
bool journal_renumbering(MessageRenumbering* renumbering, std::string* err);

// USER.$$$ made of records and swapped in, unless the board holds
// USER.BBS or changed it since the lock was taken (watch); REPORT_OK, or
// REPORT_FILE_ERROR after saying where the old and the new users are, or
// who holds the file.  command names the subcommand in the messages.  A
// renumbering planned for the new order is journaled before the swap and
// called off when the swap does not happen; the caller carries it out
// once the new file is in place.
SwapOutcome swap_in(const std::vector<file_io::File::Piece>& records, const char* command,
                    const RewriteWatch& watch, const ReportContext& context,
                    MessageRenumbering* renumbering = nullptr);

class DirectoryLock;
// The lock on the folder, taken only while no other process holds
// USER.BBS for writing or locked (USERBBS_WAIT may wait for both), and
// for a real run the recovery of what a crash left; a dry run changes
// nothing, not even that, and waits for the lock alone.  *watch then
// remembers USER.BBS as it is under the lock, for the check before the
// swap.  False after the words of why not.
bool lock_user_files(DirectoryLock& lock, bool dry_run, const ReportContext& context,
                     RewriteWatch* watch);

// "USER.BBS ends in 7 bytes that are no whole record; the import drops
// them (USER.BAK keeps them).\n"
std::string stray_words(std::uint64_t stray, const char* command);
