// SPDX-License-Identifier: MIT
// The command line: switches, both retention syntaxes and their mixture,
// and the echo of the settings.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "deleter/options.h"

namespace {

// The echo after interpreting args, or "MIXED" when interpretation fails.
std::string echo_of(const std::vector<std::string>& args) {
  // Settings start from the built-in defaults for each call, so what one case switches on cannot
  // show up in the next.
  DeleterSettings s;
  for (const std::string& a : args) {
    // The first argument that is not Ok ends the parse, and whatever status it returned comes back
    // as the same word.
    if (parse_argument(a, s) != ArgumentStatus::Ok) return "MIXED";
  }
  std::ostringstream out;
  echo_settings(s, out);
  return out.str();
}

// The eight level lines from the days of T, D, N, P, E, A, S, H (0: don't).
std::string table(std::vector<unsigned> days) {
  // The order of the letters is the order of the echoed lines and of the positional day list. The
  // vector is indexed without a check, so callers must pass eight values.
  const char* letters = "TDNPEASH";
  std::string s;
  for (int i = 0; i < 8; ++i) {
    s += std::string(1, letters[i]) + " = " + (days[i] ? std::to_string(days[i]) : "don't delete") +
         "\n";
  }
  return s;
}

struct EchoCase {
  std::vector<std::string> args;
  std::string echo;
};

// A letter form changes one level and leaves the other defaults, while a bare argument starts a
// positional list in which unlisted levels become 0: 7 14 60 leaves P at 0, not 180. "-5" takes no
// place in that list, so the 3 after it lands on T. With nine numbers H shows the ninth and the
// eighth does not appear. 99999 becomes 99999 - 65536 = 34463.
TEST(Options, EchoOfTheSettings) {
  const std::string defaults = table({14, 30, 90, 180, 0, 0, 0, 0});
  // clang-format off
  const EchoCase cases[] = {
      {{}, defaults},
      {{"t7", "h30"}, table({7, 30, 90, 180, 0, 0, 0, 30})},
      {{"T10", "t20"}, table({20, 30, 90, 180, 0, 0, 0, 0})},
      {{"T", "n"}, table({0, 30, 0, 180, 0, 0, 0, 0})},
      {{"T-5"}, table({65531, 30, 90, 180, 0, 0, 0, 0})},
      {{"", "N5"}, table({14, 30, 5, 180, 0, 0, 0, 0})},
      {{"7", "14", "60"}, table({7, 14, 60, 0, 0, 0, 0, 0})},
      {{"1", "2", "3", "4", "5", "6", "7", "8", "9"}, table({1, 2, 3, 4, 5, 6, 7, 9})},
      {{"x"}, table({0, 0, 0, 0, 0, 0, 0, 0})},
      {{"-5", "3"}, table({3, 0, 0, 0, 0, 0, 0, 0})},
      {{"99999"}, table({34463, 0, 0, 0, 0, 0, 0, 0})},
      {{"-p", "10", "/$"}, "Ignore credit/debit\nPurge deleted users\n" + table({10, 0, 0, 0, 0, 0, 0, 0})},
      {{"-R", "?"}, "Restore before processing\n" + table({0, 0, 0, 0, 0, 0, 0, 0})},
      {{"-Q", "/", "-"}, defaults},
      {{"/n", "-Purge", "-r", "/$"},
       "Ignore credit/debit\nPurge deleted users\nRestore before processing\n"
       "Dry run: no file will be changed\n" + defaults},
      {{"T10", "20"}, "MIXED"},
      {{"20", "T10"}, "MIXED"},
      {{"5", "x", "N3"}, "MIXED"},
      {{"N3", "?"}, "MIXED"},
  };
  // clang-format on
  for (const EchoCase& c : cases) {
    std::string line;
    // The quotes make an empty argument visible in the trace.
    for (const std::string& a : c.args) line += "'" + a + "' ";
    SCOPED_TRACE(line);
    EXPECT_EQ(echo_of(c.args), c.echo);
  }
}

// Reading skips leading blanks, takes a sign and stops at the first character that is not a digit.
// The result wraps at 65536, so 70000 gives 4464 and -5 gives 65531, and 65536 becomes 0, which
// the settings treat as no deletion.
TEST(Options, DayCountsKeepTheLow16Bits) {
  const std::pair<const char*, unsigned> cases[] = {
      {"12", 12},       {"  \t12abc", 12},
      {"+7", 7},        {"", 0},
      {"abc", 0},       {"-5", 65531},
      {"65535", 65535}, {"65536", 0},
      {"70000", 4464},  {"1234567890123456789012345", 57209},
  };
  for (auto [text, expected] : cases) EXPECT_EQ(read_day_count(text), expected) << text;
}

// Position decides: "?" asks for help in first place but not after -R. "--helpme" still runs, so
// the long switch must match whole, while "?" needs to match only its first character.
TEST(Options, FirstArgumentAsksForHelpOrVersion) {
  using A = std::vector<std::string>;
  // clang-format off
  const std::pair<A, FirstArgument> cases[] = {
      {{}, FirstArgument::Run},          {{"?"}, FirstArgument::Help},
      {{"?anything", "T5"}, FirstArgument::Help},
      {{"--help"}, FirstArgument::Help}, {{"-?"}, FirstArgument::Help},
      {{"/?"}, FirstArgument::Help},     {{"--version"}, FirstArgument::Version},
      {{"-R", "?"}, FirstArgument::Run}, {{"-R", "--help"}, FirstArgument::Run},
      {{"--helpme"}, FirstArgument::Run}, {{""}, FirstArgument::Run},
  };
  // clang-format on
  for (const auto& [args, expected] : cases) {
    // The first case has no arguments, so args[0] may be read only after the check for empty.
    EXPECT_EQ(classify_first_argument(args), expected) << (args.empty() ? "" : args[0]);
  }
}

}  // namespace
