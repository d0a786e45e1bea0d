// SPDX-License-Identifier: MIT
// Every file operation of RAV_TESK's rewrite made to fail in turn: keeping,
// discarding and archiving the deleted records, with and without moving the
// message files.
#include <sstream>

#include "sorter/run_sorter.h"
#include "tests/reliability/rewrite_paths.h"

namespace {

int run_tesk(const PathCase& c, std::string* said) {
  std::ostringstream out, err;
  int code = static_cast<int>(run_sorter(c.args, out, err));
  *said = out.str() + err.str();
  return code;
}

const PathCase PATHS[] = {
    {"RAV_TESK", {"C-"}, true, false, false},
    {"RAV_TESK -!-", {"-!-", "C-"}, true, false, true},
    {"RAV_TESK -!", {"-!", "C-"}, true, false, false},
    {"RAV_TESK -! without USER.OLD", {"-!", "C-"}, false, false, false},
    {"RAV_TESK -b", {"-b", "C-"}, true, true, false},
    {"RAV_TESK -! -b", {"-!", "-b", "C-"}, true, true, false},
};

class SorterPaths : public RewritePaths {};

TEST_P(SorterPaths, KeepEveryUserExactlyOnceWhateverOperationFails) {
  sweep_path(GetParam(), run_tesk);
}

INSTANTIATE_TEST_SUITE_P(Table, SorterPaths, testing::ValuesIn(PATHS), case_name);

}  // namespace
