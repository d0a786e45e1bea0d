// SPDX-License-Identifier: MIT
// Moving the #.BBS message files after their users once the sorted file is
// in place, and deleting the files of purged users.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "sorter/load_and_sort.h"
#include "sorter/options.h"

struct RenumberEntry {
  std::uint16_t old_number = 0;  // old record number of the record now at this position
  std::uint16_t new_number = 0;  // new position of the record whose old number is this index
  // For the record now at this position: 16 when purged, plus the number of
  // message files found for it; 2 once its file has moved, 18 once deleted.
  std::uint8_t file_state = 0;
};

inline constexpr std::uint8_t FILE_PURGED = 16;
inline constexpr std::uint8_t FILE_MOVED = 2;
inline constexpr std::uint8_t FILE_DELETED = 18;

// The names among a listing of the current directory that "????.BBS"
// matches: one to four characters other than a dot before ".BBS", without
// regard to case, and no directories.
std::vector<std::string> list_matching_files(const std::vector<std::string>& directory);

// The record number a message file name stands for: every character before
// the first dot a digit.  -1 for any other name.
long message_file_number(const std::string& name);

// True when every message file followed its user (or there were none);
// false, after the message, when memory or the directory listing cannot be
// had or files were left behind.  Uses the order in data.
bool renumber_message_files(const SorterSettings& settings, SortData& data, std::ostream& out);
