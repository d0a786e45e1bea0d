// SPDX-License-Identifier: MIT
// The small text helpers every program uses.
#include <gtest/gtest.h>

#include <string>

#include "common/text.h"

namespace {

TEST(ReadDecimal, LikeTheCLibrary) {
  const std::pair<const char*, long> cases[] = {
      {"42", 42}, {"  \t7x", 7}, {"-5", -5}, {"+12", 12},      {"", 0},
      {"abc", 0}, {"- 5", 0},    {"007", 7}, {"65536", 65536}, {"12 34", 12},
  };
  for (auto [text, expected] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(read_decimal(text), expected);
  }
  // An absurd digit run must not overflow into a negative count.
  EXPECT_GT(read_decimal(std::string(40, '9')), 0);
  // The low 16 bits stay exact however long the run: 10^20 is a multiple
  // of 2^16.
  EXPECT_EQ(read_decimal_low16("1" + std::string(20, '0')), 0);
  EXPECT_EQ(read_decimal_low16("1" + std::string(19, '0') + "7"), 7);
}

TEST(UpToNul, EndsAtTheFirstNulOrTheText) {
  EXPECT_EQ(up_to_nul(std::string_view("Ann\0Bob", 7)), "Ann");
  EXPECT_EQ(up_to_nul(std::string_view("\0Bob", 4)), "");
  EXPECT_EQ(up_to_nul("no nul"), "no nul");
  EXPECT_EQ(up_to_nul(""), "");
}

// What a hostile name could send to the operator's terminal.
TEST(TerminalSafe, NoControlByteGetsThrough) {
  struct Case {
    std::string text, safe, ascii;
  } cases[] = {
      {"Plain Name", "Plain Name", "Plain Name"},
      {"\x1b[2J\x07", "?[2J?", "?[2J?"},
      {std::string("a\0b\r\n\t\x7f", 7), "a?b????", "a?b????"},
      // CP437 or UTF-8 letters pass where the encoding is known.
      {"K\x94nig \xc3\xa9", "K\x94nig \xc3\xa9", "K?nig ??"},
      {"\x9b"
       "31m",
       "\x9b"
       "31m",
       "?31m"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.safe);
    EXPECT_EQ(terminal_safe(c.text), c.safe);
    EXPECT_EQ(ascii_safe(c.text), c.ascii);
  }
}

}  // namespace
