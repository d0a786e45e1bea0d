// SPDX-License-Identifier: MIT
// Which command a key selects: one table of keys, the modes each works in
// and its action.
#pragma once

#include <optional>

#include "editor/commands/commands.h"
#include "editor/editor_state.h"

// The three command sets: USER.BBS in the expanded and in the brief
// layout, and USER.OLD in either layout.
enum class CommandMode { MainExpanded, MainBrief, Old };
CommandMode command_mode(const EditorState& ed);

enum class Action {
  CommandMenu,
  Next,
  Previous,
  First,
  Last,
  ShowAgain,
  Jump,
  Quit,
  ExpandToggle,
  Mark,
  Unmark,
  EnterNew,
  PurgeOrTransfer,
  Find,
  FindAgain,
  MaintenanceMenu,
  EditMessageFile,
  DeleteMessageFile,
  ToggleSetting,
  EditField,
};

// The action of key in the mode; none for a key without a command there
// (a space, an unknown key, an extended key of the local keyboard).  key
// is taken as it arrives: the caller folds letters to upper case.
std::optional<Action> action_for_key(CommandMode mode, KeyCode key);

// Runs the action; key is the command key as found, for the commands that
// serve several keys.
CommandEnd run_action(EditorState& ed, Action action, char key);
