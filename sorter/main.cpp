// SPDX-License-Identifier: MIT
// RAV_TESK: sorts USER.BBS by a list of keys, optionally moving the #.BBS
// message files after their users.
#include <iostream>
#include <string>
#include <vector>

#include "sorter/run_sorter.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  SorterExit code = run_sorter(args, std::cout, std::cerr);
  std::cout.flush();
  return static_cast<int>(code);
}
