// SPDX-License-Identifier: MIT
#include "common/reason.h"

#include <cerrno>
#include <cstring>

#include "common/text.h"

// Builds failure texts: no_memory_reason words a reason without closing period or newline, and
// reason_line adds both after making the reason safe for the terminal.
std::string reason_line(std::string_view why) {
  if (why.empty()) return "";
  std::string line = "Error: ";
  append_terminal_safe(line, why);
  line += ".\n";
  return line;
}

std::string no_memory_reason(std::string_view what, std::size_t bytes) {
  return "cannot obtain " + std::to_string(bytes) + " bytes for " + std::string(what) + ": " +
         std::strerror(ENOMEM);
}
