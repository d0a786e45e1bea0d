// The command interpreter, the main loop and the start-up of the editor.
#include "editor/editor.h"

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string_view>

#include "common/call_date.h"
#include "common/guard.h"
#include "common/user_record.h"
#include "editor/commands/commands.h"
#include "editor/form.h"
#include "editor/line_input.h"
#include "editor/screens.h"
#include "editor/terminal.h"
#include "editor/user_file.h"
#include "editor/window_fit.h"

namespace {

// A key selects the action at the position of its first occurrence in the
// string of the current mode; blanks select nothing.  The positions are
// the same in every mode, so one table of actions serves all three.
constexpr std::string_view MAIN_EXPANDED_COMMANDS =
    " ?+=-_ABDFLNPQUVXZ\rJ*!E/@   HG0123456789  T$#MID";
constexpr std::string_view MAIN_BRIEF_COMMANDS = " ?+=-_ABDFLNPQUVXZ\rJM!E/@               *";
constexpr std::string_view OLD_COMMANDS = " ?+=-_ BSFL  QU XZ\rJMT                  *      ";
static_assert(MAIN_EXPANDED_COMMANDS.size() == 48);
static_assert(MAIN_BRIEF_COMMANDS.size() == 41);
static_assert(OLD_COMMANDS.size() == 47);

constexpr int LAST_COMMAND_POSITION = 46;

enum Position {
  HELP = 1,
  NEXT = 2,
  NEXT_TOO = 3,
  PREVIOUS = 4,
  PREVIOUS_TOO = 5,
  EDIT_ADDRESS = 6,
  FIRST = 7,
  MARK = 8,
  FIND = 9,
  FIND_AGAIN = 10,
  EDIT_NAME = 11,
  EDIT_PASSWORD = 12,
  QUIT = 13,
  UNMARK = 14,
  EDIT_PRIVILEGE = 15,
  EXPAND = 16,
  LAST = 17,
  SHOW = 18,
  JUMP = 19,
  MENU = 20,
  PURGE = 21,
  ENTER_NEW = 22,
  EDIT_MESSAGE_FILE = 23,
  DELETE_MESSAGE_FILE = 24,
  TOGGLE_HELP_LEVEL = 28,    // H
  TOGGLE_GRAPHICS = 29,      // G
  EDIT_WIDTH = 30,           // 0
  TOGGLE_TABS = 31,          // 1
  EDIT_CALLS = 32,           // 2
  TOGGLE_MORE = 33,          // 3
  TOGGLE_LORE = 34,          // 4
  TOGGLE_CLEAR_SCREEN = 35,  // 5
  // 36 to 39: the digits 6 to 9, field edits.
  MENU_TOO = 40,
  // 42 to 46: T $ # M I, field edits.
};

constexpr std::string_view BANNER = "RAV_KOLM v1.4  20 September 1989\n\n";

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

std::string_view command_string(const EditorState& ed) {
  if (!ed.main_file_mode) return OLD_COMMANDS;
  return ed.expanded ? MAIN_EXPANDED_COMMANDS : MAIN_BRIEF_COMMANDS;
}

// Position of the key in the command string of the mode, or -1.  Extended
// keys of the local keyboard match nothing.
int char_index(std::string_view commands, KeyCode key) {
  if (key == NO_KEY || key > 255) return -1;
  std::size_t at = commands.find(static_cast<char>(key));
  return at == std::string_view::npos ? -1 : static_cast<int>(at);
}

void clear_line_at(EditorState& ed, int row) {
  cursor_to(ed, row, 1);
  put_text(ed, "\033[0K");
}

// Makes record n current.  A position the file does not hold is a new
// record that was never changed: it is the blank record it was made as,
// never a copy of the record shown before.  A record that cannot be read
// leaves the current one in place and says so.
void go_to_record(EditorState& ed, std::int16_t n) {
  if (read_record(ed, n) == 1) {
    ed.current_index = n;
    return;
  }
  if (!record_in_file(ed, n)) {
    ed.current_index = n;
    ed.current_record = new_user_record();
    return;
  }
  ed.text_buffer.format("Error: could not read record %d of %s.", n, ed.open_file_name.c_str());
  show_message(ed);
  put_newline(ed);
}

// Every command that leaves the record saves it first; when that fails the
// record stays (write_back has said why) and the change with it.
bool save_before_leaving(EditorState& ed) {
  write_back(ed);
  return !ed.record_changed;
}

CommandEnd next_record(EditorState& ed) {
  put_newline(ed);
  if (!save_before_leaving(ed)) return CommandEnd::Return;
  std::int16_t n = static_cast<std::int16_t>(ed.current_index + 1);
  if (n >= ed.record_count) n = 0;
  go_to_record(ed, n);
  return CommandEnd::Return;
}

CommandEnd previous_record(EditorState& ed) {
  put_newline(ed);
  if (!save_before_leaving(ed)) return CommandEnd::Return;
  std::int16_t n = static_cast<std::int16_t>(ed.current_index - 1);
  if (n < 0) n = static_cast<std::int16_t>(ed.record_count - 1);
  go_to_record(ed, n);
  return CommandEnd::Return;
}

CommandEnd first_record(EditorState& ed) {
  put_text(ed, "First record\n");
  if (!save_before_leaving(ed)) return CommandEnd::Return;
  go_to_record(ed, 0);
  return CommandEnd::Return;
}

CommandEnd last_record(EditorState& ed) {
  put_text(ed, "Last record\n");
  if (!save_before_leaving(ed)) return CommandEnd::Return;
  go_to_record(ed, static_cast<std::int16_t>(ed.record_count - 1));
  return CommandEnd::Return;
}

CommandEnd jump_to_record(EditorState& ed) {
  start_prompt(ed);
  put_text(ed, "Jump to record number: ");
  ed.text_buffer.clear();
  if (line_input(ed, 5, ed.text_buffer.c_str(), "0123456789") != 0) {
    put_newline(ed);
    return CommandEnd::PromptAgain;
  }
  const long n = read_decimal(ed.text_buffer.c_str());
  put_newline(ed);
  if (n < ed.record_count) {
    if (!save_before_leaving(ed)) return CommandEnd::Return;
    go_to_record(ed, static_cast<std::int16_t>(n));
    return CommandEnd::Return;
  }
  ed.text_buffer.format("No such record! High record is %d.", ed.record_count - 1);
  show_message(ed);
  put_newline(ed);
  return CommandEnd::PromptAgain;
}

CommandEnd show_menu(EditorState& ed) {
  if (ed.main_file_mode && ed.expanded) {
    menu_main_expanded(ed);
  } else if (ed.main_file_mode) {
    menu_main_brief(ed);
  } else {
    menu_old(ed);
  }
  return ed.full_screen ? CommandEnd::PromptAgain : CommandEnd::Return;
}

CommandEnd toggle_expand(EditorState& ed) {
  ed.expanded = !ed.expanded;
  ed.text_buffer.format("Expand %s\n", ed.expanded ? "on" : "off");
  put_buffer(ed);
  ed.form_drawn = false;
  return CommandEnd::Return;
}

CommandEnd quit(EditorState& ed) {
  if (ed.full_screen) clear_from_row(ed, 18);
  write_back(ed);
  if (ed.record_changed) {
    // The record could not be saved: quitting now loses the change, so the
    // operator decides.
    put_text(ed, "Quit anyway? ");
    if (!ask_yes_no(ed)) {
      put_newline(ed);
      return CommandEnd::PromptAgain;
    }
    put_newline(ed);
  }
  put_text(ed, "Quit\n");
  ed.quit_requested = true;
  return CommandEnd::Return;
}

// The action at a position of the command strings; key is the key as
// found (upper case), for the commands that serve several keys.
CommandEnd run_position(EditorState& ed, int position, char key) {
  switch (position) {
    case HELP: return show_menu(ed);
    case NEXT:
    case NEXT_TOO: return next_record(ed);
    case PREVIOUS:
    case PREVIOUS_TOO: return previous_record(ed);
    case FIRST: return first_record(ed);
    case LAST: return last_record(ed);
    case SHOW: return CommandEnd::Return;
    case JUMP: return jump_to_record(ed);
    case QUIT: return quit(ed);
    case EXPAND: return toggle_expand(ed);
    case MARK: return mark_record(ed);
    case UNMARK: return unmark_record(ed);
    case ENTER_NEW: return enter_new_user(ed);
    case PURGE: return purge_or_transfer(ed);
    case FIND: return find_command(ed);
    case FIND_AGAIN: return find_again_command(ed);
    case MENU:
    case MENU_TOO: return menu_command(ed);
    case EDIT_MESSAGE_FILE: return edit_message_file(ed);
    case DELETE_MESSAGE_FILE: return delete_message_file(ed);
    case TOGGLE_HELP_LEVEL:
    case TOGGLE_GRAPHICS:
    case TOGGLE_TABS:
    case TOGGLE_MORE:
    case TOGGLE_LORE:
    case TOGGLE_CLEAR_SCREEN: return toggle_setting(ed, key);
    default:
      // Every other position with a key is a field edit: N A P V, the
      // digits 0, 2 and 6 to 9, and T $ # M I.
      return edit_field(ed, key);
  }
}

// Step 5 of the prompt cycle: the rows a message was left on are cleared,
// then the line under the prompt.
void clear_pending_rows(EditorState& ed) {
  if (ed.row16_pending) {
    clear_line_at(ed, 16);
    ed.row16_pending = false;
  }
  // What the maintenance menu left on rows 19 to 25 (its answers, the dots
  // and "Done." of a pass) would stand there as if still true.
  if (ed.lower_rows_pending) {
    ed.lower_rows_pending = ed.row19_pending = ed.row20_pending = false;
    clear_from_row(ed, 18);
    return;
  }
  if (ed.row19_pending) {
    clear_line_at(ed, 19);
    ed.row19_pending = false;
  }
  if (ed.row20_pending) {
    clear_line_at(ed, 20);
    ed.row20_pending = false;
  }
  clear_line_at(ed, 18);
}

void show_record(EditorState& ed) {
  if (ed.full_screen && ed.form_drawn) {
    if (ed.expanded) {
      refresh_form_expanded(ed);
    } else {
      refresh_form_brief(ed);
    }
  } else if (ed.expanded) {
    if (ed.main_file_mode) {
      draw_main_expanded(ed);
    } else {
      draw_old_expanded(ed);
    }
  } else if (ed.main_file_mode) {
    draw_main_brief(ed);
  } else {
    draw_old_brief(ed);
  }
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool asks_for_usage(const std::string& first) {
  return (!first.empty() && first[0] == '?') || first == "--help" || first == "-?" ||
         first == "/?";
}

// The usage text, the banner and the fatal messages go straight to their
// stream, with the terminal in its normal mode meanwhile so that each line
// starts in the first column.
void print_plain(EditorState& ed, std::FILE* stream, std::string_view text) {
  ed.io.console->begin_plain_output();
  std::fwrite(text.data(), 1, text.size(), stream);
  std::fflush(stream);
  ed.io.console->end_plain_output();
}

void print_stdout(EditorState& ed, std::string_view text) { print_plain(ed, stdout, text); }
void print_stderr(EditorState& ed, std::string_view text) { print_plain(ed, stderr, text); }

// What runs on every way out once the line is active: the files are closed,
// then whatever the caller typed ahead is thrown away.
void run_exit_handlers(EditorState& ed) {
  // The last words of the program belong on the screen the shell shows.
  ed.io.console->use_alternate_screen(false);
  close_user_files(ed);
  fossil_purge_input(ed);
}

// Takes the lock on the directory and completes a swap that a crash left
// half done, as every program of the suite does at its start; false, after
// saying why on the terminal, when the editor cannot go on.
bool guard_file_set(EditorState& ed, DirectoryLock& lock) {
  std::ostringstream said;
  const GuardStatus status = guard_file_set(lock, said);
  put_text(ed, said.str());
  return status == GuardStatus::Ready;
}

void print_mode_line(EditorState& ed) {
  if (ed.offline) {
    put_text(ed, "\nOffline mode.\n\n");
  } else {
    ed.text_buffer.format("\nOnline mode: com port %d.\n\n", ed.com_port + 1);
    put_buffer(ed);
  }
}

// The window changed while the form was shown: the form is drawn whole
// again (the terminal may have reflowed it), or given up for TTY mode when
// it no longer fits; the key is then acted on as if typed at the prompt
// drawn anew.
void follow_window(EditorState& ed) {
  if (window_change(ed) == WindowChange::None) return;
  ed.form_drawn = false;
  show_record(ed);
  if (ed.full_screen) clear_line_at(ed, 17);
  put_text(ed, "Command? ");
}

}  // namespace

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
    if (number > 32768) number = 32768;
  }
  ed.com_port = static_cast<std::int16_t>(number - 1);
}

void parse_option(EditorState& ed, const std::string& arg) {
  if (arg.size() < 2 || (arg[0] != '-' && arg[0] != '/')) return;
  char letter = arg[1];
  if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
  const char digit = arg.size() > 2 ? arg[2] : '\0';
  switch (letter) {
    case 'B':
      ed.offline = false;
      break;
    case 'C':
      // The carrier is tested on the port chosen so far, before this
      // option's own digit applies.
      ed.offline = (fossil_status(ed) & fossil::STATUS_CARRIER) == 0;
      if (digit >= '1' && digit <= '8') ed.com_port = static_cast<std::int16_t>(digit - '1');
      break;
    case 'E':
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
      if (digit >= '0' && digit <= '7') ed.com_port = static_cast<std::int16_t>(digit - '0');
      break;
    default:
      break;
  }
}

void run_command(EditorState& ed) {
  for (;;) {
    if (ed.full_screen) clear_line_at(ed, 17);
    put_text(ed, "Command? ");
    KeyCode key = wait_key(ed);
    if (ed.full_screen) follow_window(ed);
    if (key >= 'a' && key <= 'z') key = static_cast<KeyCode>(key - 'a' + 'A');
    if (ed.full_screen) clear_pending_rows(ed);

    // Looked up for each key: a command that prompts again may have
    // switched the file or the layout.
    const std::string_view commands = command_string(ed);
    const int position = char_index(commands, key);
    if (position < 1 || position > LAST_COMMAND_POSITION || commands[position] == ' ') {
      put_newline(ed);
      return;
    }
    if (run_position(ed, position, static_cast<char>(key)) == CommandEnd::Return) return;
  }
}

void main_loop(EditorState& ed) {
  while (!ed.quit_requested && ed.user_file.is_open()) {
    try {
      show_record(ed);
      run_command(ed);
    } catch (const RemoteBreak&) {
      // The caller broke off: the command is abandoned and the record shown
      // again, whole, since the output was cut short.  Nothing is written
      // back.
      ed.form_drawn = false;
    }
  }
}

int run_editor(EditorState& ed, const std::vector<std::string>& args) {
  read_comport_setting(ed, std::getenv("COMPORT"));
  if (!args.empty() && asks_for_usage(args[0])) {
    print_stdout(ed, USAGE);
    return 0;
  }
  print_stdout(ed, BANNER);
  if (!args.empty() && args[0] == "--version") return 0;
  for (const std::string& arg : args) parse_option(ed, arg);

  if (!ed.offline) {
    if (fossil_activate(ed) != fossil::SIGNATURE) {
      print_stderr(ed, "Error: no FOSSIL present.\n");
      return 248;
    }
    fossil_enable_break_check(ed);
  }

  // Held for the whole session: the sorter or the deleter swapping USER.BBS
  // meanwhile would take the file the editor writes back into.
  DirectoryLock lock;
  try {
    fossil_purge_input(ed);
    if (ed.full_screen) enter_full_screen(ed);
    print_mode_line(ed);
    if (!guard_file_set(ed, lock)) {
      run_exit_handlers(ed);
      return 1;
    }
    if (open_user_file(ed) != 0) {
      run_exit_handlers(ed);
      return 1;
    }
    main_loop(ed);
    // The loop also ends when a purge, a transfer or a file switch left no
    // user file open; open_user_file has said why.
    const int code = ed.user_file.is_open() ? 0 : 1;
    run_exit_handlers(ed);
    return code;
  } catch (const CarrierLost&) {
    run_exit_handlers(ed);
    print_stderr(ed, "Lost Carrier.\n");
    return 252;
  } catch (const UserTimedOut&) {
    run_exit_handlers(ed);
    print_stderr(ed, "User timed out.\n");
    return 250;
  } catch (const RemoteBreak& brk) {
    // A break before the main loop runs (during the mode line or the create
    // prompt) has no record to go back to: the editor ends with its value.
    run_exit_handlers(ed);
    return brk.value;
  }
}
