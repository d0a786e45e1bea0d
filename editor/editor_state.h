// SPDX-License-Identifier: MIT
// Everything the editor knows, in one instance for the whole run.
#pragma once

#include <array>
#include <cstdarg>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

#include "common/code_page_437.h"
#include "common/file_io.h"
#include "common/file_set.h"
#include "common/user_record.h"
#include "editor/caller_keys.h"
#include "editor/exit_code.h"
#include "editor/platform/clock.h"
#include "editor/platform/console.h"
#include "editor/platform/fossil.h"
#include "editor/platform/shell.h"
#include "editor/text_buffer.h"

// The platform the editor talks through; real objects in the program, fakes
// in tests.  The fossil driver is used only while online.
struct Platform {
  Console* console = nullptr;
  FossilDriver* fossil = nullptr;
  Clock* clock = nullptr;
  Shell* shell = nullptr;
};

// The three ways out of the editor from deep inside terminal I/O.
enum class ExitKind { CarrierLost, UserTimedOut, RemoteBreak };
struct CarrierLost {};
struct UserTimedOut {};
struct RemoteBreak {
  ExitCode value = ExitCode::RemoteBreak;
};

struct EditorState {
  // How the editor talks to its user and shows the record.
  bool offline = true;
  std::int16_t com_port = 0;
  bool full_screen = false;
  bool start_expanded = false;
  bool expanded = false;
  bool form_drawn = false;
  bool editor_given = false;
  std::string editor_command;
  bool quit_requested = false;
  bool row16_pending = false;
  bool row19_pending = false;
  bool row20_pending = false;

  TextBuffer text_buffer;

  // The open file and the current record.
  bool main_file_mode = true;
  std::string open_file_name = USER_BBS;
  std::string other_file_name = USER_OLD;
  file_io::File user_file;
  std::int16_t record_count = 0;
  std::int16_t current_index = 0;
  UserRecord current_record{};
  bool record_changed = false;

  // What is on the screen.
  UserRecord shown_record{};
  std::int16_t shown_index = 0;
  std::string shown_file_name = USER_BBS;
  std::int16_t shown_count = 0;
  std::int16_t password_limit = 6;

  // Rows 19 to 25 hold the output of a finished command (the maintenance
  // menu and what ran from it) that the next command key clears.
  bool lower_rows_pending = false;
  // The window the form was last fitted to.
  WindowSize window;
  // Full-screen mode was asked for (-F or the menu): it comes back by
  // itself once the window is large enough again.
  bool full_screen_wanted = false;
  // The caller's window as the terminal answered the question of start-up,
  // where the line itself does not tell it.
  std::optional<WindowSize> caller_window;
  // Set when the caller's terminal shows UTF-8: what goes to the line is
  // translated from CP437 on the way out.
  const CodePageHalf* line_code_page = nullptr;

  // A text prompt is open: pasted keys are meant for it.  Elsewhere a paste
  // is dropped whole.  key_pasted tells whether the last key came in one
  // (or among keys typed faster than the prompt's echo).
  bool text_prompt_open = false;
  bool key_pasted = false;
  // Keys that came while a text prompt echoed, in order, for the prompt
  // to take next; what is left when the prompt ends is dropped.
  std::deque<KeyCode> keys_ahead;
  // The caller's bytes on their way to becoming keys.
  CallerKeys caller_keys;

  // The text of the last find.
  std::string search_pattern;

  // While a rewrite of the user files is under way, a carrier loss, time-out
  // or break is held back until the files are consistent again (see
  // CriticalSection in terminal.h).
  int critical_depth = 0;
  std::optional<ExitKind> pending_exit;

  Platform io;
};
