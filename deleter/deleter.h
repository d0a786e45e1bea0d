// SPDX-License-Identifier: MIT
// RAV_NIX as a function: the whole program run, from the arguments (without
// the program name) to the exit code.  Today's day number comes from the
// caller, so that tests can fix it.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

// The exit codes of RAV_NIX.
enum class NixExit : int {
  Done = 0,
  NothingToDo = 1,  // also: the command line was wrong
  NoUserFile = 2,   // also: the files are in use (another program's lock, or the board)
  WriteFailed = 3,
};

NixExit run_deleter(const std::vector<std::string>& args, std::int32_t today, std::ostream& out,
                    std::ostream& err);
