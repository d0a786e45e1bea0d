// SPDX-License-Identifier: MIT
// The start-up of the editor and its main loop.
#include "editor/editor.h"

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string_view>

#include "common/board_watch.h"
#include "common/file_set.h"
#include "common/guard.h"
#include "common/reason.h"
#include "common/version.h"
#include "editor/ansi.h"
#include "editor/caller_terminal.h"
#include "editor/commands/commands.h"
#include "editor/commands/key_table.h"
#include "editor/form.h"
#include "editor/fossil_link.h"
#include "editor/options.h"
#include "editor/screens.h"
#include "editor/terminal.h"
#include "editor/user_file.h"
#include "editor/window_fit.h"

namespace {

constexpr std::string_view BANNER = "RAV_KOLM v1.4  20 September 1989\n\n";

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
// half done, as every program of the suite does at its start, and warns of
// a board that holds USER.BBS; false, after saying why on the terminal,
// when the editor cannot go on.
bool guard_file_set(EditorState& ed, DirectoryLock& lock) {
  std::ostringstream said;
  const GuardStatus status = guard_file_set(lock, said);
  put_text(ed, said.str());
  if (status != GuardStatus::Ready) return false;
  // The board beside the editor: the session goes on, but the operator is
  // told whose logoff may undo an edit.
  if (const std::optional<FileHolder> board = find_holder(USER_BBS))
    put_text(ed, editor_warning(*board));
  return true;
}

void print_mode_line(EditorState& ed) {
  if (ed.offline) {
    put_text(ed, "\nOffline mode.\n\n");
  } else {
    ed.text_buffer.format("\nOnline mode: com port %d.\n\n", ed.com_port + 1);
    put_buffer(ed);
  }
}

void show_command_prompt(EditorState& ed) {
  if (ed.full_screen) clear_line_at(ed, 17);
  put_text(ed, "Command? ");
}

// The window changed while the form was shown: the form is drawn whole
// again (the terminal may have reflowed it), or given up for TTY mode when
// it no longer fits; the key is then acted on as if typed at the prompt
// drawn anew.
void follow_window(EditorState& ed) {
  if (window_change(ed) == WindowChange::None) return;
  ed.form_drawn = false;
  show_record(ed);
  show_command_prompt(ed);
}

// The window has grown large enough for the form that was asked for: it
// comes back, drawn whole, and the key is acted on as if typed there.
void return_to_form(EditorState& ed) {
  if (!form_fits_again(ed) || !enter_full_screen(ed)) return;
  show_record(ed);
  show_command_prompt(ed);
}

}  // namespace

void run_command(EditorState& ed) {
  for (;;) {
    show_command_prompt(ed);
    const KeyCode key = fold_key(wait_command_key(ed));
    if (ed.full_screen)
      follow_window(ed);
    else
      return_to_form(ed);
    if (ed.full_screen) clear_pending_rows(ed);

    // Looked up for each key: a command that prompts again may have
    // switched the file or the layout.
    const std::optional<Action> action = action_for_key(command_mode(ed), key);
    if (!action) {
      put_newline(ed);
      return;
    }
    if (run_action(ed, *action, static_cast<char>(key)) == CommandEnd::Return) return;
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
  if (!args.empty() && args[0] == "--version") {
    print_stdout(ed, version_line("RAV_KOLM") + "\n");
    return exit_status(ExitCode::Done);
  }
  print_stdout(ed, BANNER);
  for (const std::string& arg : args) parse_option(ed, arg);

  if (!ed.offline) {
    if (fossil_activate(ed) != fossil::SIGNATURE) {
      print_stderr(ed,
                   "Error: no FOSSIL present.\n" + reason_line(ed.io.fossil->activation_problem()));
      return exit_status(ExitCode::NoFossil);
    }
    // A drop file's local session: the caller is the operator at the
    // console, and the editor runs as offline.
    if (ed.io.fossil->caller_at_console()) ed.offline = true;
    fossil_enable_break_check(ed);
  }

  // Held for the whole session: the sorter or the deleter swapping USER.BBS
  // meanwhile would take the file the editor writes back into.
  DirectoryLock lock;
  try {
    learn_caller_terminal(ed);
    fossil_purge_input(ed);
    if (ed.full_screen) enter_full_screen(ed);
    print_mode_line(ed);
    if (!guard_file_set(ed, lock) || open_user_file(ed) != OpenResult::Opened) {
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
