// SPDX-License-Identifier: MIT
// Moving through the open file (next, previous, first, last, jump, show),
// the command menu and the expand toggle of the layout, and quitting.
#include <cstdint>

#include <string>

#include "common/text.h"
#include "editor/ansi.h"
#include "editor/commands/commands.h"
#include "editor/form.h"
#include "editor/line_input.h"
#include "editor/screens.h"
#include "editor/terminal.h"
#include "editor/user_file.h"

namespace {

// Makes record n current.  A position the file does not hold is a new
// record that was never changed: it is the blank record it was made as,
// never a copy of the record shown before.  A record that cannot be read
// leaves the current one in place and says so.
void go_to_record(EditorState& ed, std::int16_t n) {
  std::string err;
  if (load_record(ed, n, &err)) return;
  if (!record_in_file(ed, n)) {
    ed.current_index = n;
    ed.current_record = new_user_record();
    return;
  }
  // One line on the message row, formatted whole: a long reason would be
  // cut short in text_buffer.
  show_message(ed, "Error: could not read record " + std::to_string(n) + " of " +
                       ed.open_file_name + " (" + terminal_safe(err) + ").");
  put_newline(ed);
}

// Every command that leaves the record saves it first; when that fails the
// record stays (write_back has said why) and the change with it.
bool save_before_leaving(EditorState& ed) {
  write_back(ed);
  return !ed.record_changed;
}

}  // namespace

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
  if (line_input(ed, 5, ed.text_buffer.c_str(), "0123456789") != LineEnd::Entered) {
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

CommandEnd show_again(EditorState&) { return CommandEnd::Return; }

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
