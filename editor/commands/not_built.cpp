// Commands whose groups are not built yet behave as keys without a command:
// a newline, and the record is shown again.  Each group replaces its entries
// here with its own file.
#include "editor/commands/commands.h"
#include "editor/terminal.h"

namespace {
CommandEnd no_command(EditorState& ed) {
  put_newline(ed);
  return CommandEnd::Return;
}
}  // namespace

CommandEnd edit_field(EditorState& ed, char) { return no_command(ed); }
CommandEnd toggle_setting(EditorState& ed, char) { return no_command(ed); }
CommandEnd mark_record(EditorState& ed) { return no_command(ed); }
CommandEnd unmark_record(EditorState& ed) { return no_command(ed); }
CommandEnd enter_new_user(EditorState& ed) { return no_command(ed); }
CommandEnd purge_or_transfer(EditorState& ed) { return no_command(ed); }
CommandEnd find_command(EditorState& ed) { return no_command(ed); }
CommandEnd find_again_command(EditorState& ed) { return no_command(ed); }
CommandEnd menu_command(EditorState& ed) { return no_command(ed); }
CommandEnd edit_message_file(EditorState& ed) { return no_command(ed); }
CommandEnd delete_message_file(EditorState& ed) { return no_command(ed); }
