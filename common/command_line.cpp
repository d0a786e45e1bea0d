// SPDX-License-Identifier: MIT
#include "common/command_line.h"

// Looks at the first argument alone: anything unrecognised, or an empty one, means Run, while any
// text starting with '?' means Help.
FirstArgument classify_first_argument(const std::vector<std::string>& args) {
  if (args.empty()) return FirstArgument::Run;
  const std::string& a = args[0];
  if (!a.empty() && a[0] == '?') return FirstArgument::Help;
  if (a == "--help" || a == "-?" || a == "/?") return FirstArgument::Help;
  if (a == "--version") return FirstArgument::Version;
  return FirstArgument::Run;
}
