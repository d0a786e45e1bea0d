// SPDX-License-Identifier: MIT
// RAV_NIX: marks as deleted, or moves to USER.OLD, every user who has not
// called for longer than the retention period of the user's level.
#include <iostream>
#include <string>
#include <vector>

#include "deleter/deleter.h"
#include "common/call_date.h"

int main(int argc, char** argv) {
  std::ios::sync_with_stdio(false);
  std::vector<std::string> args(argv + 1, argv + argc);
  const NixExit code = run_deleter(args, compute_today(), std::cout, std::cerr);
  std::cout.flush();
  return static_cast<int>(code);
}
