// SPDX-License-Identifier: MIT
#include "deleter/options.h"

#include "common/text.h"

namespace {

// Turns the arguments into a DeleterSettings and prints the help, the banner and the settings in
// force. parse_argument takes the arguments one at a time, in command-line order and on the same
// settings object, because syntax_mode and list_position carry what earlier arguments decided to
// later ones. Both retention syntaxes fill the same slot table, which echo_settings reads back.
constexpr std::string_view HELP_TEXT =
    "RAV_NIX: removes users who have not called for too long, for Opus sysops.\n"
    "  RAV_NIX [-$ -R -P]\n"
    "    Uses default settings:\n"
    "               Twit: 14 days (2 weeks)\n"
    "           Disgrace: 30 days (1 month)\n"
    "             Normal: 90 days (3 months)\n"
    "          Privilege: 180 days (6 months)\n"
    "              Extra: do not delete\n"
    "    Assistant Sysop: do not delete\n"
    "              Sysop: do not delete\n"
    "             Hidden: do not delete\n"
    "  RAV_NIX [-$ -R -P] [T#] [D#] [N#] [P#] [E#] [A#] [S#] [H#]\n"
    "    Uses setting for corresponding access level. Any access not \n"
    "    specifically named will use the default.\n"
    "  RAV_NIX [-$ -R -P] #t #d #n #p #e #a #s #h\n"
    "    Uses a list of days starting with Twit access up through Hidden. If the\n"
    "    list is short, those access levels not specified will not be deleted.\n"
    "  NOTE: a 0 specified will cause the corresponding access level not to \n"
    "    be deleted. Negative numbers are not valid.\n"
    "  -$: Ignore credit/debit fields (otherwise will not delete if non-0).\n"
    "  -P: Purge users, don't just mark as deleted.\n"
    "  -R: Restore all users to Undeleted before processing.\n"
    "  -N: Dry run: list who would be deleted, change no file.\n";

constexpr std::string_view BANNER =
    "RAV_NIX: USER.BBS user deletion program.\n"
    "Version 1.5  20 September, 1989\n";

void apply_switch(char letter, DeleterSettings& settings) {
  switch (fold_upper(letter)) {
    case '$':
      settings.ignore_credit_debit = true;
      break;
    case 'P':
      settings.purge_users = true;
      break;
    case 'R':
      settings.restore_all = true;
      break;
    case 'N':
      settings.dry_run = true;
      break;
    default:
      break;  // unknown switches were always ignored; batch files rely on it
  }
}

}  // namespace

std::uint16_t read_day_count(std::string_view text) { return read_decimal_low16(text); }

ArgumentStatus parse_argument(std::string_view argument, DeleterSettings& settings) {
  // An empty argument has no first character to test; it is accepted and takes no place in a list.
  if (argument.empty()) return ArgumentStatus::Ok;
  char first = fold_upper(argument[0]);
  if (first == '-' || first == '/') {
    // Only the character after the dash or slash counts: "-PR" turns on purging but not restoring.
    // A "-5" also ends here, as an unknown switch, and uses up no list position.
    if (argument.size() > 1) apply_switch(argument[1], settings);
    return ArgumentStatus::Ok;
  }
  if (auto privilege = privilege_from_letter(first)) {
    // "10 T20" fails here and "T10 20" fails at the matching test below. Switches have returned by
    // then, so they can stand anywhere among either syntax.
    if (settings.syntax_mode == SyntaxMode::List) return ArgumentStatus::MixedSyntax;
    settings.syntax_mode = SyntaxMode::Letters;
    // "N45" stores 45 in slot 2 + 2 = 4. Levels not named keep their defaults, and a repeated
    // letter overwrites its earlier value.
    settings.retention_days[static_cast<std::size_t>(*privilege - MIN_PRIVILEGE)] =
        read_day_count(argument.substr(1));
    return ArgumentStatus::Ok;
  }
  if (settings.syntax_mode == SyntaxMode::Letters) return ArgumentStatus::MixedSyntax;
  // The first list value clears the defaults, so "10 20" leaves every level above Disgrace at 0.
  // The mode set next keeps later values from clearing the table again.
  if (settings.syntax_mode == SyntaxMode::None) settings.retention_days.fill(0);
  settings.syntax_mode = SyntaxMode::List;
  settings.retention_days[static_cast<std::size_t>(settings.list_position)] =
      read_day_count(argument);
  // T, D, N, P, E, A, S fill the even slots; H and any further value land in
  // the last slot.
  settings.list_position = static_cast<std::int16_t>(settings.list_position + 2);
  // After the seventh value the position is 12 + 2 = 14, one past the array; it is pulled back to
  // 13, the slot of H, and stays there.
  if (settings.list_position > PRIVILEGE_SLOTS - 1) settings.list_position = PRIVILEGE_SLOTS - 1;
  return ArgumentStatus::Ok;
}

void print_help(std::ostream& out) { out << HELP_TEXT; }

void print_banner(std::ostream& out) { out << BANNER; }

void echo_settings(const DeleterSettings& settings, std::ostream& out) {
  if (settings.ignore_credit_debit) out << "Ignore credit/debit\n";
  if (settings.purge_users) out << "Purge deleted users\n";
  if (settings.restore_all) out << "Restore before processing\n";
  if (settings.dry_run) out << "Dry run: no file will be changed\n";
  for (std::size_t slot = 0; slot < PRIVILEGE_LETTERS.size(); ++slot) {
    char letter = PRIVILEGE_LETTERS[slot];
    // A blank marks a slot that belongs to no level and that neither syntax can fill.
    if (letter == ' ') continue;
    if (settings.retention_days[slot] != 0) {
      out << letter << " = " << settings.retention_days[slot] << '\n';
    } else {
      out << letter << " = don't delete\n";
    }
  }
}
