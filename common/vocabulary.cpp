// SPDX-License-Identifier: MIT
#include "common/vocabulary.h"

#include "common/text.h"

// Translates between the privilege and help-level numbers of a user record and what people type or
// read. A letter becomes a number through its position in PRIVILEGE_LETTERS, while the label
// functions ask the name functions first and fall back to the decimal number.
std::optional<std::int16_t> privilege_from_letter(char c) {
  c = fold_upper(c);
  // The table holds blanks too: without this test a space would be found at index 1 and returned
  // as privilege -1.
  if (c == ' ') return std::nullopt;
  std::size_t at = PRIVILEGE_LETTERS.find(c);
  if (at == std::string_view::npos) return std::nullopt;
  // 'N' stands at index 4, and 4 + (-2) gives Normal, 2.
  return static_cast<std::int16_t>(static_cast<int>(at) + MIN_PRIVILEGE);
}

std::optional<std::string_view> privilege_name(int privilege) {
  switch (privilege) {
    case Twit:
      return "Twit";
    case Disgrace:
      return "Disgrace";
    case Normal:
      return "Normal";
    case Privileged:
      return "Privileged";
    case Extra:
      return "Extra";
    case AsstSysop:
      return "Asst. Sysop";
    case Sysop:
      return "Sysop";
    case Hidden:
      return "Hidden";
    default:
      return std::nullopt;
  }
}

std::optional<std::string_view> help_level_name(int help_level) {
  switch (help_level) {
    case Expert:
      return "Expert";
    case Regular:
      return "Regular";
    case Novice:
      return "Novice";
    default:
      return std::nullopt;
  }
}

std::string privilege_label(int privilege) {
  const std::optional<std::string_view> name = privilege_name(privilege);
  return name ? std::string(*name) : std::to_string(privilege);
}

std::string help_level_label(int help_level) {
  const std::optional<std::string_view> name = help_level_name(help_level);
  return name ? std::string(*name) : std::to_string(help_level);
}
