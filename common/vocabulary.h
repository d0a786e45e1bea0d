// SPDX-License-Identifier: MIT
// The privilege and help-level vocabulary and the flag bits of UserRecord.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

enum PrivilegeLevel : std::int16_t {
  Twit = -2,
  Disgrace = 0,
  Normal = 2,
  Privileged = 4,
  Extra = 6,
  AsstSysop = 8,
  Sysop = 10,
  Hidden = 11,
};

enum HelpLevel : std::int16_t {
  Expert = 2,
  Regular = 4,
  Novice = 6,
};

// Tables indexed by privilege use the index privilege + 2, 14 slots.
inline constexpr int PRIVILEGE_SLOTS = 14;
inline constexpr int MIN_PRIVILEGE = -2;
inline constexpr int MAX_PRIVILEGE = 11;
// The letter of privilege p stands at index p + 2; odd values have a blank.
inline constexpr std::string_view PRIVILEGE_LETTERS = "T D N P E A SH";
static_assert(PRIVILEGE_LETTERS.size() == PRIVILEGE_SLOTS);

inline constexpr std::uint16_t OPT_LORE = 0x0008;
inline constexpr std::uint16_t OPT_MORE = 0x0010;
inline constexpr std::uint16_t OPT_GRAPHICS = 0x0020;
inline constexpr std::uint16_t OPT_CLRSCRN = 0x0080;

// Bit 0 of status_flags: deleted in USER.BBS, selected in USER.OLD.
inline constexpr std::uint16_t STATUS_MARK = 0x0001;

// T D N P E A S H in either case; any other character gives none.
std::optional<std::int16_t> privilege_from_letter(char c);
// Display name of a level; none for any value that is not a level.
std::optional<std::string_view> privilege_name(int privilege);
std::optional<std::string_view> help_level_name(int help_level);
// How a level is shown: its name, or the number for a value that has none.
// A damaged or foreign file can hold such values, and the number shows
// what is there.
std::string privilege_label(int privilege);
std::string help_level_label(int help_level);
