// SPDX-License-Identifier: MIT
// RAV_TESK as a function: the whole program run, from the arguments
// (without the program name) to the exit code, in the current directory.
#pragma once

#include <ostream>
#include <string>
#include <vector>

// The exit codes of RAV_TESK; every way the program ends is one of these.
enum class SorterExit {
  // Usage shown; sorted file written; file already in order; every record
  // skipped.
  Done = 0,
  // An invalid argument; USER.BBS holds no whole record or more than the
  // count holds; the message files could not all follow their users.
  Refused = 1,
  // USER.BBS cannot be opened (or another program has the files, the board
  // among them); no memory for the sort data.
  CannotStart = 2,
  // A read failure while loading; USER.$$$ or the purge file cannot be
  // opened.
  CannotOpen = 3,
  // A read or write failure while writing USER.$$$ or the purge file, or a
  // swap that did not complete.
  WriteFailed = 4,
};

SorterExit run_sorter(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
