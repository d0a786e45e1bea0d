// SPDX-License-Identifier: MIT
// The usage text, COMPORT and the options of the command line.
#include "editor/options.h"

#include <cstdint>

#include "common/text.h"
#include "editor/fossil_link.h"

namespace {

constexpr std::string_view USAGE =
    "Edits the USER.BBS file. Command syntax:\n"
    " RAV_KOLM [-B] [-C[#]] [-Eeditor] [-F] [-K] [-O[#]] [-P[#]]\n"
    "   -B: Forces online mode.\n"
    "   -C: Automatic online mode. If carrier is present, assumes\n"
    "       online, otherwise assumes offline operation.\n"
    "   -E: Name of your favorite editor, used to edit #.BBS files.\n"
    "   -F: Full-screen mode (default: TTY mode). Requires ANSI.\n"
    "   -K: Forces offline mode.\n"
    "   -O: Forced online mode. Requires a carrier.\n"
    "   -P: Same as -O.\n"
    " Optional '#' parameter for -C, -O, and -P is a com port number.\n"
    "   If included, it will override default settings. Com port may\n"
    "   be from 1 to 8 for -C and -O, or 0 to 7 for -P. Online modes\n"
    "   require a FOSSIL driver.\n"
    " An environment variable called COMPORT may be used to specify\n"
    "   the com port: SET COMPORT=#. # is from 1 to 8.\n"
    " RAV_KOLM maintains the user file of the BBS, on Linux.\n";

bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

bool asks_for_usage(const std::vector<std::string>& args) {
  // Only the first argument counts. Anything that starts with '?' matches, while the other
  // spellings must match exactly; the empty() test keeps first[0] off an empty argument.
  if (args.empty()) return false;
  const std::string& first = args[0];
  return (!first.empty() && first[0] == '?') || first == "--help" || first == "-?" || first == "/?";
}

std::string_view usage_text() { return USAGE; }

// Takes the first run of digits found anywhere in the value and stores it zero-based: "COM3" gives
// 3 and so port 2. With no value, or none of the digits 0 to 8 in it, the port stays 0.
void read_comport_setting(EditorState& ed, const char* value) {
  ed.com_port = 0;
  if (value == nullptr) return;
  std::string_view text = value;
  std::size_t at = text.find_first_of("012345678");
  if (at == std::string_view::npos) return;
  // Digits as far as they go; a number too large for a port stays large
  // rather than wrapping round to a valid one.
  long number = 0;
  for (std::size_t i = at; i < text.size() && is_digit(text[i]); ++i) {
    number = number * 10 + (text[i] - '0');
    // Capping in each round keeps number from overflowing on a long run of digits, and 32768 - 1
    // is the largest value com_port can hold.
    if (number > 32768) number = 32768;
  }
  ed.com_port = static_cast<std::int16_t>(number - 1);
}

void parse_option(EditorState& ed, const std::string& arg) {
  if (arg.size() < 2 || (arg[0] != '-' && arg[0] != '/')) return;
  const char letter = fold_upper(arg[1]);
  // A missing digit becomes NUL, which fails each range test below, so the option then leaves the
  // port as it was. Characters after this one are ignored except by -E.
  const char digit = arg.size() > 2 ? arg[2] : '\0';
  switch (letter) {
    case 'B':
      ed.offline = false;
      break;
    // Without a driver the status request answers 0, so the carrier bit is clear and the editor
    // goes offline.
    case 'C':
      // The carrier is tested on the port chosen so far, before this
      // option's own digit applies.
      ed.offline = (fossil_status(ed) & fossil::STATUS_CARRIER) == 0;
      if (digit >= '1' && digit <= '8') ed.com_port = static_cast<std::int16_t>(digit - '1');
      break;
    case 'E':
      // The command is the rest of the same argument; a bare -E stores an empty one and still sets
      // editor_given.
      ed.editor_command = arg.substr(2);
      ed.editor_given = true;
      break;
    case 'F':
      ed.full_screen = true;
      ed.start_expanded = true;
      break;
    case 'K':
      ed.offline = true;
      break;
    case 'O':
      ed.offline = false;
      if (digit >= '1' && digit <= '8') ed.com_port = static_cast<std::int16_t>(digit - '1');
      break;
    case 'P':
      ed.offline = false;
      // This digit is already zero-based: -P2 and -O3 both choose port 2.
      if (digit >= '0' && digit <= '7') ed.com_port = static_cast<std::int16_t>(digit - '0');
      break;
    default:
      break;
  }
}
