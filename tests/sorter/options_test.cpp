// SPDX-License-Identifier: MIT
#include "sorter/options.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

// Feeds argument lists to parse_sort_argument one string at a time and compares the resulting
// settings and error text with a table row; classify_first_argument is checked separately at the
// end. A row's default values are what an untouched SorterSettings must hold, so a row names just
// what its arguments change and the test still checks that the rest stayed put. One settings
// object and one error stream serve a whole row, so later arguments build on earlier ones, and the
// loop ends at the first refusal.
struct WalkCase {
  std::vector<std::string> args;
  bool accepted = true;
  std::string message{};  // standard error
  // Keys are stored in the letter case they were given in. Those accepted before a bad item stay:
  // "N+C" is refused, yet leaves "N+".
  std::string keys{};     // given_keys
  // Sixteen bits wide, so out-of-range counts wrap: -1 becomes 65535 and 65537 becomes 1.
  std::uint16_t skip = 1;
  PurgeMode mode = PurgeMode::Keep;
  // Discarding ignores a name of its own: "-!-OLD.DAT" leaves USER.OLD here, while a name set by
  // an earlier "-!OLD.DAT" survives a later "-!-".
  std::string purge_file = "USER.OLD";
  bool renumber = false;
};

// Must stand above WALK_CASES: both are built at run time in the order of their definitions, and
// the table copies this string.
const std::string LONG_NAME(60, 'Q');

// clang-format off
const WalkCase WALK_CASES[] = {
    {.args = {}},
    {.args = {"C+D-"}, .keys = "C+D-"},
    {.args = {"c+", "d-"}, .keys = "c+d-"},
    {.args = {"-C+"}, .keys = "C+"},
    {.args = {"/n-s+"}, .keys = "n-s+"},
    {.args = {"-"}},
    {.args = {""}},
    {.args = {"\n\nC+\nD-"}, .keys = "C+"},
    // -s takes the rest of its argument, whatever it holds.
    {.args = {"-s5C+"}, .skip = 5},
    {.args = {"-S+"}, .skip = 0},
    {.args = {"-s"}, .skip = 0},
    {.args = {"-s-1"}, .skip = 65535},
    {.args = {"-s 65537"}, .skip = 1},
    {.args = {"-s3", "-s7"}, .skip = 7},
    // After b the walk goes on, so the s of "-bs5" is a key letter.
    {.args = {"-bs5"}, .accepted = false, .message = "Invalid sort criterion: s5.", .renumber = true},
    {.args = {"-b", "-s5"}, .skip = 5, .renumber = true},
    {.args = {"-b-s5"}, .skip = 5, .renumber = true},
    {.args = {"-bN+"}, .keys = "N+", .renumber = true},
    {.args = {"-!"}, .mode = PurgeMode::Archive},
    {.args = {"-!+"}, .mode = PurgeMode::Archive},
    {.args = {"-!OLD.DAT"}, .mode = PurgeMode::Archive, .purge_file = "OLD.DAT"},
    {.args = {"-!+OLD.DAT"}, .mode = PurgeMode::Archive, .purge_file = "OLD.DAT"},
    {.args = {"-!-"}, .mode = PurgeMode::Discard},
    {.args = {"-!-OLD.DAT"}, .mode = PurgeMode::Discard},
    {.args = {"/!C+"}, .mode = PurgeMode::Archive, .purge_file = "C+"},
    {.args = {"-!OLD.DAT", "-!-"}, .mode = PurgeMode::Discard, .purge_file = "OLD.DAT"},
    {.args = {"-!-", "-!"}, .mode = PurgeMode::Archive},
    {.args = {"-!" + LONG_NAME}, .mode = PurgeMode::Archive, .purge_file = LONG_NAME},
    {.args = {"C+D-V-U-L+S+N+C-D+V+"}, .keys = "C+D-V-U-L+S+N+C-D+V+"},
    {.args = {"-x"}, .accepted = false, .message = "Invalid sort criterion: x."},
    {.args = {"/x"}, .accepted = false, .message = "Invalid sort criterion: x."},
    {.args = {"Cx"}, .accepted = false, .message = "Invalid sort criterion: Cx."},
    {.args = {"C"}, .accepted = false, .message = "Invalid sort criterion: C."},
    {.args = {"N+C"}, .accepted = false, .message = "Invalid sort criterion: C.", .keys = "N+"},
    {.args = {"P+"}, .accepted = false, .message = "Invalid sort criterion: P+."},
    {.args = {"p-"}, .accepted = false, .message = "Invalid sort criterion: p-."},
    {.args = {"x", "?"}, .accepted = false, .message = "Invalid sort criterion: x."},
    {.args = {"C+", "?"}, .accepted = false, .message = "Invalid sort criterion: ?.", .keys = "C+"},
    // The walk stops at the first bad argument: the -s after it is never read.
    {.args = {"Q", "-s9"}, .accepted = false, .message = "Invalid sort criterion: Q."},
};
// clang-format on

void PrintTo(const WalkCase& c, std::ostream* os) {
  if (c.args.empty()) *os << "(no arguments)";
  for (const std::string& a : c.args) {
    *os << "'";
    // A line break inside an argument is shown as backslash and n, which keeps the printed case on
    // one line.
    for (char ch : a) *os << (ch == '\n' ? std::string("\\n") : std::string(1, ch));
    *os << "' ";
  }
}

class ArgumentWalk : public testing::TestWithParam<WalkCase> {};

TEST_P(ArgumentWalk, SetsTheSettingsOrNamesTheBadItem) {
  const WalkCase& c = GetParam();
  SorterSettings s;
  std::ostringstream err;
  bool accepted = true;
  for (const std::string& a : c.args) {
    // Accepted items return true and the walk goes on; an empty list never gets here and counts as
    // accepted.
    accepted = parse_sort_argument(a, s, err);
    if (!accepted) break;
  }
  // The settings are compared after a refusal too, so a row also pins down what a bad item leaves
  // behind.
  EXPECT_EQ(accepted, c.accepted);
  EXPECT_EQ(err.str(), c.message);
  EXPECT_EQ(s.given_keys, c.keys);
  EXPECT_EQ(s.skip_count, c.skip);
  EXPECT_EQ(s.purge_mode, c.mode);
  EXPECT_EQ(s.purge_file_name, c.purge_file);
  EXPECT_EQ(s.renumber_files, c.renumber);
}

INSTANTIATE_TEST_SUITE_P(Table, ArgumentWalk, testing::ValuesIn(WALK_CASES));

// Help needs just a leading question mark, so "?anything" counts. In second place a "?" gives Run,
// and the walk above then refuses it as a sort criterion.
TEST(FirstArgument, OnlyTheFirstArgumentCanAskForUsageOrVersion) {
  using V = std::vector<std::string>;
  EXPECT_EQ(classify_first_argument(V{}), FirstArgument::Run);
  EXPECT_EQ(classify_first_argument(V{"?"}), FirstArgument::Help);
  EXPECT_EQ(classify_first_argument(V{"?anything", "C+"}), FirstArgument::Help);
  EXPECT_EQ(classify_first_argument(V{"--help"}), FirstArgument::Help);
  EXPECT_EQ(classify_first_argument(V{"-?"}), FirstArgument::Help);
  EXPECT_EQ(classify_first_argument(V{"/?"}), FirstArgument::Help);
  EXPECT_EQ(classify_first_argument(V{"--version"}), FirstArgument::Version);
  EXPECT_EQ(classify_first_argument(V{"C+", "?"}), FirstArgument::Run);
  EXPECT_EQ(classify_first_argument(V{""}), FirstArgument::Run);
}

}  // namespace
