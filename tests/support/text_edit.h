// SPDX-License-Identifier: MIT
// A test's edit of a text it was given: a journal, an export, a command.
#pragma once

#include <gtest/gtest.h>

#include <string>

// text with its first `from` replaced by `to`; a text without `from` fails
// the test, so that an edit that missed cannot pass for one that was made.
inline std::string replaced(std::string text, const std::string& from, const std::string& to) {
  const std::size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}
