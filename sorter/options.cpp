// SPDX-License-Identifier: MIT
#include "sorter/options.h"

#include "common/text.h"

namespace {

// Reads command line arguments into SorterSettings, one parse_sort_argument call each, and prints
// the usage and the banner. Keys add up in given_keys across calls, while -s and -! take the rest
// of their argument and end it. A refused item leaves in place whatever was set before it.
constexpr std::string_view USAGE_HEAD =
    "RAV_TESK: sorts the user file of an Opus board, written for its sysops.\n"
    "\n"
    "RAV_TESK [-s#] [-b] [keys]\n"
    "   RAV_TESK will sort a USER.BBS file by several criteria. You\n"
    "determine what the sort order is by specifying one or more sort\n"
    "keys. Each key is followed by a plus (+) or minus (-) sign, which\n"
    "specifies either an ascending or descending sort, respectively.\n"
    "Any or all keys may be specified in any order. Valid keys are:\n"
    "  C : number of calls\n"
    "  D : date of last call\n"
    "  L : kilobytes of downloads\n"
    "  N : user name (first/last)\n"
    "  S : surname (last/first)\n"
    "  U : kilobytes of uploads\n"
    "  V : user's privilege level\n"
    "Each key must be followed immediatly by a + or - with no intervening spaces.\n";

// The skip default of 1 is spelled out here, so it must change together with skip_count in
// SorterSettings.
constexpr std::string_view USAGE_TAIL =
    "   RAV_TESK will also sort #.BBS files if the -B parameter is\n"
    "invoked. These are files Opus displays to users by record number.\n"
    "   -S specifies how many entries to skip when sorting. Default is 1.\n"
    "   See RAV_TESK.DOC and Opus documentation for more details.\n";

constexpr std::string_view BANNER =
    "RAV_TESK: USER.BBS sort program.\n"
    "Version 2.4  16 September, 1989\n\n";

// The number after -s, reduced to its low 16 bits, so "-1" gives 65535.
std::uint16_t read_skip_count(std::string_view text) { return read_decimal_low16(text); }

// The tail of -!: "-" discards, "+" is stepped over, and any text left is
// the purge file.  The whole rest of the argument belongs to the option.
void apply_purge_option(std::string_view tail, SorterSettings& settings) {
  // A bare -! archives to the name the settings already hold.
  settings.purge_mode = PurgeMode::Archive;
  if (tail.empty()) return;
  if (tail[0] == '-') {
    settings.purge_mode = PurgeMode::Discard;
    return;
  }
  // "-!+A.OLD" and "-!A.OLD" name the same file; "-!+" alone keeps the name already set.
  if (tail[0] == '+') tail.remove_prefix(1);
  if (!tail.empty()) settings.purge_file_name = std::string(tail);
}

bool invalid_item(std::string_view text, std::size_t at, std::ostream& err) {
  err << "Invalid sort criterion: " << text.substr(at, 2) << '.' << std::flush;
  return false;
}

}  // namespace

bool parse_sort_argument(std::string_view text, SorterSettings& settings, std::ostream& err) {
  while (!text.empty() && text[0] == '\n') text.remove_prefix(1);
  // Only the first line that holds text counts: "\nC-\nN+" gives just C-.
  if (std::size_t newline = text.find('\n'); newline != std::string_view::npos) {
    text = text.substr(0, newline);
  }

  std::size_t i = 0;
  while (i < text.size()) {
    char c = fold_upper(text[i]);
    if (c == '-' || c == '/') {
      // The zero stands for a missing second character and matches no option. Once an option
      // matches, i + 2 is at most the size, so substr gives an empty text at worst.
      char option = i + 1 < text.size() ? fold_upper(text[i + 1]) : '\0';
      if (option == '!') {
        apply_purge_option(text.substr(i + 2), settings);
        return true;
      }
      if (option == 'S') {
        settings.skip_count = read_skip_count(text.substr(i + 2));
        return true;
      }
      if (option == 'B') {
        // Unlike -s and -!, this one lets the walk go on: "-bN+" sets the flag and then takes the
        // key N+.
        settings.renumber_files = true;
        i += 2;
        continue;
      }
      // Not an option letter: the dash only introduces what follows, so
      // "-N+" is the key pair N+ and a lone "-" is nothing at all.
      ++i;
      continue;
    }
    if (!is_sort_key_letter(c)) return invalid_item(text, i, err);
    if (i + 1 >= text.size() || (text[i + 1] != '+' && text[i + 1] != '-')) {
      return invalid_item(text, i, err);
    }
    // Both characters are consumed together, so in "C-S+" the minus belongs to C and S is a key,
    // whereas "-S+" is the skip option. The letter keeps its case here; run_sorter folds the whole
    // list later.
    settings.given_keys += text[i];
    settings.given_keys += text[i + 1];
    i += 2;
  }
  return true;
}

void show_sorter_usage(std::ostream& out) {
  out << USAGE_HEAD << "Default key order is: '" << BUILT_IN_SORT_KEYS << "'.\n" << USAGE_TAIL;
}

void print_sorter_banner(std::ostream& out) { out << BANNER << std::flush; }
