// SPDX-License-Identifier: MIT
// Marking and unmarking the current record, a new user, and the purge or
// transfer that moves the marked records to the other file.
#include "common/vocabulary.h"
#include "editor/commands/commands.h"
#include "editor/terminal.h"
#include "editor/user_file.h"

namespace {

CommandEnd state_shown_later(EditorState& ed) {
  return ed.full_screen ? CommandEnd::Return : CommandEnd::PromptAgain;
}

}  // namespace

CommandEnd mark_record(EditorState& ed) {
  put_text(ed, ed.main_file_mode ? "Delete\n" : "Select\n");
  ed.current_record.status_flags |= STATUS_MARK;
  ed.record_changed = true;
  return state_shown_later(ed);
}

CommandEnd unmark_record(EditorState& ed) {
  put_text(ed, ed.main_file_mode ? "Undelete\n" : "Unselect\n");
  ed.current_record.status_flags &= static_cast<std::uint16_t>(~STATUS_MARK);
  ed.record_changed = true;
  return state_shown_later(ed);
}

CommandEnd enter_new_user(EditorState& ed) {
  write_back(ed);
  // A change that could not be written stays in memory rather than being
  // thrown away by the new record; write_back has said why.
  if (ed.record_changed) return CommandEnd::PromptAgain;
  append_record(ed);
  return CommandEnd::Return;
}

CommandEnd purge_or_transfer(EditorState& ed) {
  write_back(ed);
  // The rewrite reads every record from the file, the current one too: a
  // mark that did not reach the file would silently not count.
  if (ed.record_changed) return CommandEnd::PromptAgain;
  put_text(ed,
           ed.main_file_mode ? "Purge deleted users... " : "Transfer old users to main file... ");
  move_marked_records(ed);
  return CommandEnd::Return;
}
