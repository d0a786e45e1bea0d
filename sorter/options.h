// SPDX-License-Identifier: MIT
// The command line of RAV_TESK: sort keys, skip count, purge mode and the
// renaming of the message files.
#pragma once

#include "common/command_line.h"
#include "common/sort_key.h"

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

// What happens to the records marked deleted in the sorted range.
enum class PurgeMode {
  Keep = 0,     // they stay in the file, sorted after all others
  Discard = 1,  // they are left out and written nowhere
  Archive = 2,  // they are left out and appended to purge_file_name
};

inline constexpr std::string_view BUILT_IN_SORT_KEYS = "C-D-V-U-L+S+";
inline constexpr std::string_view DEFAULT_PURGE_FILE = "USER.OLD";

struct SorterSettings {
  // Key letters, each followed by '+' (ascending) or '-' (descending).
  std::string sort_keys{BUILT_IN_SORT_KEYS};
  // Leading records that stay in their places and are not sorted.
  std::uint16_t skip_count = 1;
  PurgeMode purge_mode = PurgeMode::Keep;
  std::string purge_file_name{DEFAULT_PURGE_FILE};

  // Key pairs from the command line, as typed; when any were given they
  // replace the built-in list entirely.
  std::string given_keys;
  bool renumber_files = false;  // -b
};

// Walks one argument into the settings.  True when every item was
// accepted; false when an item is invalid, after "Invalid sort criterion:
// %s." has been written to err.
bool parse_sort_argument(std::string_view text, SorterSettings& settings, std::ostream& err);

void show_sorter_usage(std::ostream& out);
void print_sorter_banner(std::ostream& out);
