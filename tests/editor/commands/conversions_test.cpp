// SPDX-License-Identifier: MIT
// The pure conversions behind the commands: capitalising typed texts,
// reading money, and the case-blind search.
#include <gtest/gtest.h>

#include <string>

#include "editor/commands/field_edit.h"
#include "editor/commands/search.h"

TEST(Conversions, CapitalizeWords) {
  struct Case {
    std::string typed, stored;
  };
  const Case cases[] = {
      {"JOHN mcDONALD", "John Mcdonald"},
      {"o'neil-smith", "O'Neil-Smith"},
      {"r2d2", "R2D2"},
      {"open sesame", "Open Sesame"},
      {"  two  blanks ", "  Two  Blanks "},
      {"\xe9t\xe9", "\xe9T\xe9"},  // only A-Z and a-z are letters
      {"", ""},
  };
  for (const Case& c : cases) {
    std::string text = c.typed;
    EXPECT_EQ(capitalize_words(text), c.stored) << c.typed;
    EXPECT_EQ(text, c.stored) << "changed in place: " << c.typed;
  }
}

TEST(Conversions, ParseMoney) {
  struct Case {
    const char* typed;
    int cents;
  };
  // clang-format off
  const Case cases[] = {
      {"12", 1200},   {"12.5", 1250}, {"12.345", 1234}, {".5", 50},
      {".", 0},       {"1.2.3", 123}, {"400", 32767},   {"999999", 32767},
      {"327.67", 32767}, {"327.68", 32767}, {"0.07", 7},
      {"99999999999999999999", 32767},  // never wraps around
  };
  // clang-format on
  for (const Case& c : cases) EXPECT_EQ(parse_money(c.typed), c.cents) << c.typed;
}

TEST(Conversions, FindText) {
  struct Case {
    const char* text;
    const char* pattern;
    int at;
  };
  // clang-format off
  const Case cases[] = {
      {"John Smith", "mith", 6},
      {"SMITHERS", "mith", 1},
      {"abc", "abc", 0},
      {"aab", "ab", 1},   // a partial match does not hide the next start
      {"a-b", "A-B", 0},
      {"[x]", "{X}", -1},  // only letters fold: '[' and '{' stay apart
      {"abc", "", -1},
      {"ab", "abc", -1},
      {"", "a", -1},
  };
  // clang-format on
  for (const Case& c : cases)
    EXPECT_EQ(find_text(c.text, c.pattern), c.at) << c.text << " / " << c.pattern;
}
