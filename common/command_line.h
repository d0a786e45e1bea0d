// SPDX-License-Identifier: MIT
// What the batch programs share in reading their command lines.
#pragma once

#include <string>
#include <vector>

// Only a to z are folded, as the programs always did.
inline char fold_upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
inline std::string fold_upper(std::string text) {
  for (char& c : text) c = fold_upper(c);
  return text;
}

// What the first argument asks for before anything else happens.  Someone
// who only wants to read the help (--help, -?, /?) must never set off a run.
enum class FirstArgument { Run, Help, Version };
FirstArgument classify_first_argument(const std::vector<std::string>& args);
