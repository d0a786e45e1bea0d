// SPDX-License-Identifier: MIT
// Every file operation of RAV_NIX's rewrite made to fail in turn, marking
// and purging.
#include <sstream>

#include "deleter/deleter.h"
#include "tests/reliability/rewrite_paths.h"

namespace {

int run_nix(const PathCase& c, std::string* said) {
  std::ostringstream out, err;
  int code = static_cast<int>(run_deleter(c.args, OCT_1_1989, out, err));
  *said = out.str() + err.str();
  return code;
}

const PathCase PATHS[] = {
    {"RAV_NIX", {}, true, false, false},
    {"RAV_NIX -P", {"-P"}, true, false, false},
    {"RAV_NIX -P without USER.OLD", {"-P"}, false, false, false},
    {"RAV_NIX -R -P", {"-R", "-P"}, true, false, false},
};

class DeleterPaths : public RewritePaths {};

TEST_P(DeleterPaths, KeepEveryUserExactlyOnceWhateverOperationFails) {
  sweep_path(GetParam(), run_nix);
}

INSTANTIATE_TEST_SUITE_P(Table, DeleterPaths, testing::ValuesIn(PATHS), case_name);

}  // namespace
