// SPDX-License-Identifier: MIT
// The per-user message file #.BBS of the current record: edited with the
// operator's own editor, or deleted after a confirmation.
#include <string>

#include "common/file_io.h"
#include "common/file_set.h"
#include "common/reason.h"
#include "editor/ansi.h"
#include "editor/commands/commands.h"
#include "editor/terminal.h"

namespace {

// 17.BBS and 17.bbs side by side are one file to the BBS; which of them the
// user sees is not for the editor to guess.
bool refused_two_spellings(EditorState& ed, const MessageFile& file) {
  if (file.status != NameLookup::TwoSpellings) return false;
  show_message(ed, two_spellings_text({file.name, file.other}));
  return true;
}

// The operator's editor would open whatever a link leads to, with the
// operator's rights: a link planted as 17.BBS could have root edit any
// file, and so could a hard link to it where the kernel lets anyone make
// one.  Only a plain file of one name, or none, is handed to it, as the
// programs write to no other.
bool refused_as_no_plain_file(EditorState& ed, const MessageFile& file) {
  file_io::Status st;
  std::string err;
  if (file.status != NameLookup::Found || !file_io::status_of(file.name, &st, &err)) return false;
  const std::string why = st.kind == file_io::Kind::Plain && st.links > 1
                              ? file_io::hard_link_refusal(file.name)
                              : file_io::refusal_of(file.name, st);
  if (why.empty()) return false;
  show_message(ed, why + ".");
  return true;
}

}  // namespace

CommandEnd edit_message_file(EditorState& ed) {
  if (!ed.editor_given) {
    ed.text_buffer.set("Editor must be specified on the command line.\n");
    show_message(ed);
    return CommandEnd::PromptAgain;
  }
  const MessageFile file = find_message_file(ed.current_index);
  if (refused_two_spellings(ed, file) || refused_as_no_plain_file(ed, file)) {
    return CommandEnd::PromptAgain;
  }
  ed.text_buffer.format("Editing %d.BBS.\n", ed.current_index);
  put_buffer(ed);
  // The -E text is the operator's own command line; the record number is
  // the only part the editor adds.  The shell gives the console back to the
  // child and waits; nothing is read from or sent to the line meanwhile.
  // It is built whole rather than cut to the formatting buffer: a long -E
  // text must never run as a truncated command.  The file is named as it
  // is spelt on disk (17.bbs on a board an emulator keeps in lower case),
  // so that the operator's editor opens it rather than a second file.
  const std::string command_line = ed.editor_command + " " + file.name;
  ed.text_buffer.set(command_line);
  if (ed.io.shell) ed.io.shell->run(command_line);
  // The external program has used the screen.
  ed.form_drawn = false;
  return CommandEnd::Return;
}

CommandEnd delete_message_file(EditorState& ed) {
  const MessageFile file = find_message_file(ed.current_index);
  if (refused_two_spellings(ed, file)) return CommandEnd::PromptAgain;
  if (file.status != NameLookup::Found) {
    ed.text_buffer.format("File %d.BBS not found.", ed.current_index);
    show_message(ed);
    return CommandEnd::PromptAgain;
  }
  ed.text_buffer.format("Delete %d.BBS. Are you sure [y/n]? ", ed.current_index);
  put_buffer(ed);
  bool yes = ask_yes_no(ed);
  put_newline(ed);
  if (!yes) return CommandEnd::PromptAgain;
  std::string err;
  if (file_io::remove_file(file.name, &err)) {
    ed.text_buffer.format("%d.BBS deleted.", ed.current_index);
    put_buffer(ed);
  } else {
    ed.text_buffer.format("Cannot delete %d.BBS.\n", ed.current_index);
    put_buffer(ed);
    put_text(ed, reason_line(err));
    ed.row20_pending = true;
  }
  ed.row19_pending = true;
  return CommandEnd::PromptAgain;
}
