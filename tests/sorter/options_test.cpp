#include "sorter/options.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

struct WalkCase {
  std::vector<std::string> args;
  bool accepted;
  std::string message;  // standard error
  std::string keys;     // given_keys
  std::uint16_t skip = 1;
  PurgeMode mode = PurgeMode::Keep;
  std::string purge_file = "USER.OLD";
  bool renumber = false;
};

const std::string LONG_NAME(60, 'Q');

const WalkCase WALK_CASES[] = {
    {{}, true, "", ""},
    {{"C+D-"}, true, "", "C+D-"},
    {{"c+", "d-"}, true, "", "c+d-"},
    {{"-C+"}, true, "", "C+"},
    {{"/n-s+"}, true, "", "n-s+"},
    {{"-"}, true, "", ""},
    {{""}, true, "", ""},
    {{"\n\nC+\nD-"}, true, "", "C+"},
    // -s takes the rest of its argument, whatever it holds.
    {{"-s5C+"}, true, "", "", 5},
    {{"-S+"}, true, "", "", 0},
    {{"-s"}, true, "", "", 0},
    {{"-s-1"}, true, "", "", 65535},
    {{"-s 65537"}, true, "", "", 1},
    {{"-s3", "-s7"}, true, "", "", 7},
    // After b the walk goes on, so the s of "-bs5" is a key letter.
    {{"-bs5"}, false, "Invalid sort criterion: s5.", "", 1, PurgeMode::Keep, "USER.OLD", true},
    {{"-b", "-s5"}, true, "", "", 5, PurgeMode::Keep, "USER.OLD", true},
    {{"-b-s5"}, true, "", "", 5, PurgeMode::Keep, "USER.OLD", true},
    {{"-bN+"}, true, "", "N+", 1, PurgeMode::Keep, "USER.OLD", true},
    {{"-!"}, true, "", "", 1, PurgeMode::Archive},
    {{"-!+"}, true, "", "", 1, PurgeMode::Archive},
    {{"-!OLD.DAT"}, true, "", "", 1, PurgeMode::Archive, "OLD.DAT"},
    {{"-!+OLD.DAT"}, true, "", "", 1, PurgeMode::Archive, "OLD.DAT"},
    {{"-!-"}, true, "", "", 1, PurgeMode::Discard},
    {{"-!-OLD.DAT"}, true, "", "", 1, PurgeMode::Discard},
    {{"/!C+"}, true, "", "", 1, PurgeMode::Archive, "C+"},
    {{"-!OLD.DAT", "-!-"}, true, "", "", 1, PurgeMode::Discard, "OLD.DAT"},
    {{"-!-", "-!"}, true, "", "", 1, PurgeMode::Archive},
    {{"-!" + LONG_NAME}, true, "", "", 1, PurgeMode::Archive, LONG_NAME},
    {{"C+D-V-U-L+S+N+C-D+V+"}, true, "", "C+D-V-U-L+S+N+C-D+V+"},
    {{"-x"}, false, "Invalid sort criterion: x.", ""},
    {{"/x"}, false, "Invalid sort criterion: x.", ""},
    {{"Cx"}, false, "Invalid sort criterion: Cx.", ""},
    {{"C"}, false, "Invalid sort criterion: C.", ""},
    {{"N+C"}, false, "Invalid sort criterion: C.", "N+"},
    {{"P+"}, false, "Invalid sort criterion: P+.", ""},
    {{"p-"}, false, "Invalid sort criterion: p-.", ""},
    {{"x", "?"}, false, "Invalid sort criterion: x.", ""},
    {{"C+", "?"}, false, "Invalid sort criterion: ?.", "C+"},
    // The walk stops at the first bad argument: the -s after it is never read.
    {{"Q", "-s9"}, false, "Invalid sort criterion: Q.", ""},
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
  bool accepted = true;
  for (const std::string& a : c.args) {
    accepted = parse_sort_argument(a, s, err);
    if (!accepted) break;
  }
  EXPECT_EQ(accepted, c.accepted);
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
