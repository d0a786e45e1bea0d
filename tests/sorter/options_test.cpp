#include "sorter/options.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

struct WalkCase {
  std::vector<std::string> args;
  int result;
  std::string message;  // standard error
  std::string keys;     // given_keys
  std::uint16_t skip = 1;
  PurgeMode mode = PurgeMode::Keep;
  std::string purge_file = "USER.OLD";
  bool renumber = false;
};

const std::string LONG_NAME(60, 'Q');

const WalkCase WALK_CASES[] = {
    {{}, 0, "", ""},
    {{"C+D-"}, 0, "", "C+D-"},
    {{"c+", "d-"}, 0, "", "c+d-"},
    {{"-C+"}, 0, "", "C+"},
    {{"/n-s+"}, 0, "", "n-s+"},
    {{"-"}, 0, "", ""},
    {{""}, 0, "", ""},
    {{"\n\nC+\nD-"}, 0, "", "C+"},
    // -s takes the rest of its argument, whatever it holds.
    {{"-s5C+"}, 0, "", "", 5},
    {{"-S+"}, 0, "", "", 0},
    {{"-s"}, 0, "", "", 0},
    {{"-s-1"}, 0, "", "", 65535},
    {{"-s 65537"}, 0, "", "", 1},
    {{"-s3", "-s7"}, 0, "", "", 7},
    // After b the walk goes on, so the s of "-bs5" is a key letter.
    {{"-bs5"}, 1, "Invalid sort criterion: s5.", "", 1, PurgeMode::Keep, "USER.OLD", true},
    {{"-b", "-s5"}, 0, "", "", 5, PurgeMode::Keep, "USER.OLD", true},
    {{"-b-s5"}, 0, "", "", 5, PurgeMode::Keep, "USER.OLD", true},
    {{"-bN+"}, 0, "", "N+", 1, PurgeMode::Keep, "USER.OLD", true},
    {{"-!"}, 0, "", "", 1, PurgeMode::Archive},
    {{"-!+"}, 0, "", "", 1, PurgeMode::Archive},
    {{"-!OLD.DAT"}, 0, "", "", 1, PurgeMode::Archive, "OLD.DAT"},
    {{"-!+OLD.DAT"}, 0, "", "", 1, PurgeMode::Archive, "OLD.DAT"},
    {{"-!-"}, 0, "", "", 1, PurgeMode::Discard},
    {{"-!-OLD.DAT"}, 0, "", "", 1, PurgeMode::Discard},
    {{"/!C+"}, 0, "", "", 1, PurgeMode::Archive, "C+"},
    {{"-!OLD.DAT", "-!-"}, 0, "", "", 1, PurgeMode::Discard, "OLD.DAT"},
    {{"-!-", "-!"}, 0, "", "", 1, PurgeMode::Archive},
    {{"-!" + LONG_NAME}, 0, "", "", 1, PurgeMode::Archive, LONG_NAME},
    {{"C+D-V-U-L+S+N+C-D+V+"}, 0, "", "C+D-V-U-L+S+N+C-D+V+"},
    {{"-x"}, 1, "Invalid sort criterion: x.", ""},
    {{"/x"}, 1, "Invalid sort criterion: x.", ""},
    {{"Cx"}, 1, "Invalid sort criterion: Cx.", ""},
    {{"C"}, 1, "Invalid sort criterion: C.", ""},
    {{"N+C"}, 1, "Invalid sort criterion: C.", "N+"},
    {{"P+"}, 1, "Invalid sort criterion: P+.", ""},
    {{"p-"}, 1, "Invalid sort criterion: p-.", ""},
    {{"x", "?"}, 1, "Invalid sort criterion: x.", ""},
    {{"C+", "?"}, 1, "Invalid sort criterion: ?.", "C+"},
    // The walk stops at the first bad argument: the -s after it is never read.
    {{"Q", "-s9"}, 1, "Invalid sort criterion: Q.", ""},
};

void PrintTo(const WalkCase& c, std::ostream* os) {
  if (c.args.empty()) *os << "(no arguments)";
  for (const std::string& a : c.args) {
    *os << "'";
    for (char ch : a) *os << (ch == '\n' ? std::string("\\n") : std::string(1, ch));
    *os << "' ";
  }
}

class ArgumentWalk : public testing::TestWithParam<WalkCase> {};

TEST_P(ArgumentWalk, SetsTheSettingsOrNamesTheBadItem) {
  const WalkCase& c = GetParam();
  SorterSettings s;
  std::ostringstream err;
  int result = 0;
  for (const std::string& a : c.args) {
    result = parse_sort_argument(a, s, err);
    if (result != 0) break;
  }
  EXPECT_EQ(result, c.result);
  EXPECT_EQ(err.str(), c.message);
  EXPECT_EQ(s.given_keys, c.keys);
  EXPECT_EQ(s.skip_count, c.skip);
  EXPECT_EQ(s.purge_mode, c.mode);
  EXPECT_EQ(s.purge_file_name, c.purge_file);
  EXPECT_EQ(s.renumber_files, c.renumber);
}

INSTANTIATE_TEST_SUITE_P(Table, ArgumentWalk, testing::ValuesIn(WALK_CASES));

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
