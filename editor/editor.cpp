// The start-up of the editor and its main loop.
#include "editor/editor.h"

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string_view>

#include "common/call_date.h"
#include "common/guard.h"
#include "common/user_record.h"
#include "editor/ansi.h"
#include "editor/commands/commands.h"
#include "editor/form.h"
#include "editor/fossil_link.h"
#include "editor/line_input.h"
#include "editor/options.h"
#include "editor/screens.h"
#include "editor/terminal.h"
#include "editor/user_file.h"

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

// The usage text, the banner and the fatal messages go straight to their
// stream, with the terminal in its normal mode meanwhile so that each line
// starts in the first column.
void print_plain(EditorState& ed, std::FILE* stream, std::string_view text) {
  ed.io.console->suspend();
  std::fwrite(text.data(), 1, text.size(), stream);
  std::fflush(stream);
  ed.io.console->resume();
}

void print_stdout(EditorState& ed, std::string_view text) { print_plain(ed, stdout, text); }
void print_stderr(EditorState& ed, std::string_view text) { print_plain(ed, stderr, text); }

// What runs on every way out once the line is active: the files are closed,
// then whatever the caller typed ahead is thrown away.
void run_exit_handlers(EditorState& ed) {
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

}  // namespace

void run_command(EditorState& ed) {
  for (;;) {
    if (ed.full_screen) clear_line_at(ed, 17);
    put_text(ed, "Command? ");
    KeyCode key = wait_key(ed);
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
  if (asks_for_usage(args)) {
    print_stdout(ed, usage_text());
    return exit_status(ExitCode::Done);
  }
  print_stdout(ed, BANNER);
  if (!args.empty() && args[0] == "--version") return exit_status(ExitCode::Done);
  for (const std::string& arg : args) parse_option(ed, arg);

  if (!ed.offline) {
    if (fossil_activate(ed) != fossil::SIGNATURE) {
      print_stderr(ed, "Error: no FOSSIL present.\n");
      return exit_status(ExitCode::NoFossil);
    }
    fossil_enable_break_check(ed);
  }

  // Held for the whole session: the sorter or the deleter swapping USER.BBS
  // meanwhile would take the file the editor writes back into.
  DirectoryLock lock;
  try {
    fossil_purge_input(ed);
    print_mode_line(ed);
    if (!guard_file_set(ed, lock) || open_user_file(ed) != 0) {
      run_exit_handlers(ed);
      return exit_status(ExitCode::NoUserFile);
    }
    main_loop(ed);
    // The loop also ends when a purge, a transfer or a file switch left no
    // user file open; open_user_file has said why.
    const ExitCode code = ed.user_file.is_open() ? ExitCode::Done : ExitCode::NoUserFile;
    run_exit_handlers(ed);
    return exit_status(code);
  } catch (const CarrierLost&) {
    run_exit_handlers(ed);
    print_stderr(ed, "Lost Carrier.\n");
    return exit_status(ExitCode::CarrierLost);
  } catch (const UserTimedOut&) {
    run_exit_handlers(ed);
    print_stderr(ed, "User timed out.\n");
    return exit_status(ExitCode::UserTimedOut);
  } catch (const RemoteBreak& brk) {
    // A break before the main loop runs (during the mode line or the create
    // prompt) has no record to go back to: the editor ends with its value.
    run_exit_handlers(ed);
    return exit_status(brk.value);
  }
}
