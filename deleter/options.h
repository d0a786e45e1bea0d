// SPDX-License-Identifier: MIT
// The command line of RAV_NIX: switches and the retention table.
#pragma once

#include "common/command_line.h"

#include <array>
#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "common/vocabulary.h"

enum class SyntaxMode { None, Letters, List };

struct DeleterSettings {
  // Days without a call after which a user of the slot's privilege
  // (slot = privilege + 2) is deleted; 0 means never.
  std::array<std::uint16_t, PRIVILEGE_SLOTS> retention_days{14, 0, 30, 0, 90, 0, 180,
                                                            0,  0, 0,  0, 0,  0, 0};
  SyntaxMode syntax_mode = SyntaxMode::None;
  std::int16_t list_position = 0;
  bool ignore_credit_debit = false;  // -$
  bool purge_users = false;          // -P
  bool restore_all = false;          // -R
  bool dry_run = false;              // -N: decide and report, change no file
};

enum class ArgumentStatus { Ok, MixedSyntax };

// Interprets one argument into the settings.  Fails only when the argument
// uses the other retention syntax than the ones before it.
ArgumentStatus parse_argument(std::string_view argument, DeleterSettings& settings);


// A number in an argument, read like a decimal integer and kept as its low
// 16 bits taken as unsigned, so "-5" gives 65531.
std::uint16_t read_day_count(std::string_view text);

void print_help(std::ostream& out);
void print_banner(std::ostream& out);
// The switches that are on, then one line per privilege level.
void echo_settings(const DeleterSettings& settings, std::ostream& out);

inline constexpr std::string_view MIXED_SYNTAX_MESSAGE = "Invalid mixture of syntax types.\n";
