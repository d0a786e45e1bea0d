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

// USER.$$$ made of records and swapped in; REPORT_OK, or REPORT_FILE_ERROR
// after saying where the old and the new users are.  command names the
// subcommand in the messages.
int swap_in(const std::vector<file_io::File::Piece>& records, const char* command, const ReportContext& context);

class DirectoryLock;
// The lock on the folder, and for a real run the recovery of what a crash
// left; a dry run changes nothing, not even that.  False after the words
// of why not.
bool lock_user_files(DirectoryLock& lock, bool dry_run, const ReportContext& context);

// "USER.BBS ends in 7 bytes that are no whole record; the import drops
// them (USER.BAK keeps them).\n"
std::string stray_words(std::uint64_t stray, const char* command);
