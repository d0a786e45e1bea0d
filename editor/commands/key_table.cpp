// SPDX-License-Identifier: MIT
// The command keys of the three modes.  A key without a row for the mode
// has no command there.
#include "editor/commands/key_table.h"

#include <cstdint>

namespace {

// Turns a command key into a command: command_mode derives the command set from the editor's
// state, action_for_key looks the key up in COMMAND_KEYS for that set, and run_action calls the
// command. Each row carries a mask of mode bits, so a key can mean different things in different
// modes. The lookup takes the first row that fits, so rows for the same key must not share a mode
// bit, or the later one is never reached there.
constexpr std::uint8_t IN_EXPANDED = 1;
constexpr std::uint8_t IN_BRIEF = 2;
constexpr std::uint8_t IN_OLD = 4;
constexpr std::uint8_t IN_MAIN = IN_EXPANDED | IN_BRIEF;
constexpr std::uint8_t EVERYWHERE = IN_MAIN | IN_OLD;

// For a key with two meanings the masks divide the modes: M has one row with mask 2 | 4 = 6 for
// the menu and one with mask 1 for the field.
struct CommandKey {
  char key;
  std::uint8_t modes;
  Action action;
};

// In the brief layout and in USER.OLD the field keys are absent and M opens
// the maintenance menu; in the expanded layout M edits the last message
// area, and only * opens it.  In USER.OLD S marks and T transfers.
constexpr CommandKey COMMAND_KEYS[] = {
    {'?', EVERYWHERE, Action::CommandMenu},
    {'+', EVERYWHERE, Action::Next},
    {'=', EVERYWHERE, Action::Next},
    {'-', EVERYWHERE, Action::Previous},
    {'_', EVERYWHERE, Action::Previous},
    {'B', EVERYWHERE, Action::First},
    {'Z', EVERYWHERE, Action::Last},
    {'\r', EVERYWHERE, Action::ShowAgain},
    {'J', EVERYWHERE, Action::Jump},
    {'Q', EVERYWHERE, Action::Quit},
    {'X', EVERYWHERE, Action::ExpandToggle},
    {'D', IN_MAIN, Action::Mark},
    {'S', IN_OLD, Action::Mark},
    {'U', EVERYWHERE, Action::Unmark},
    {'E', IN_MAIN, Action::EnterNew},
    {'!', IN_MAIN, Action::PurgeOrTransfer},
    {'T', IN_OLD, Action::PurgeOrTransfer},
    {'F', EVERYWHERE, Action::Find},
    {'L', EVERYWHERE, Action::FindAgain},
    {'*', EVERYWHERE, Action::MaintenanceMenu},
    {'M', IN_BRIEF | IN_OLD, Action::MaintenanceMenu},
    {'/', IN_MAIN, Action::EditMessageFile},
    {'@', IN_MAIN, Action::DeleteMessageFile},
    {'A', IN_MAIN, Action::EditField},
    {'N', IN_MAIN, Action::EditField},
    {'P', IN_MAIN, Action::EditField},
    {'V', IN_MAIN, Action::EditField},
    {'H', IN_EXPANDED, Action::ToggleSetting},
    {'G', IN_EXPANDED, Action::ToggleSetting},
    {'0', IN_EXPANDED, Action::EditField},
    {'1', IN_EXPANDED, Action::ToggleSetting},
    {'2', IN_EXPANDED, Action::EditField},
    {'3', IN_EXPANDED, Action::ToggleSetting},
    {'4', IN_EXPANDED, Action::ToggleSetting},
    {'5', IN_EXPANDED, Action::ToggleSetting},
    {'6', IN_EXPANDED, Action::EditField},
    {'7', IN_EXPANDED, Action::EditField},
    {'8', IN_EXPANDED, Action::EditField},
    {'9', IN_EXPANDED, Action::EditField},
    {'T', IN_EXPANDED, Action::EditField},
    {'$', IN_EXPANDED, Action::EditField},
    {'#', IN_EXPANDED, Action::EditField},
    {'M', IN_EXPANDED, Action::EditField},
    {'I', IN_EXPANDED, Action::EditField},
};

std::uint8_t mode_bit(CommandMode mode) {
  switch (mode) {
    case CommandMode::MainExpanded:
      return IN_EXPANDED;
    case CommandMode::MainBrief:
      return IN_BRIEF;
    case CommandMode::Old:
      return IN_OLD;
  }
  // Reached only with a value outside the enum; no row matches a zero bit, so such a mode has no
  // commands.
  return 0;
}

}  // namespace

CommandMode command_mode(const EditorState& ed) {
  // The open file is tested first, so the expanded flag makes no difference to the keys in
  // USER.OLD.
  if (!ed.main_file_mode) return CommandMode::Old;
  return ed.expanded ? CommandMode::MainExpanded : CommandMode::MainBrief;
}

std::optional<Action> action_for_key(CommandMode mode, KeyCode key) {
  for (const CommandKey& row : COMMAND_KEYS) {
    // The whole key code is compared, so a code above 255 matches no row. T in the expanded layout
    // passes over the transfer row (4 & 1 is 0) and finds the field row (1 & 1); in the brief
    // layout (2) neither row fits and the result is none.
    if (static_cast<unsigned char>(row.key) == key && (row.modes & mode_bit(mode)) != 0)
      return row.action;
  }
  return std::nullopt;
}

// The mode is not checked again here, so action and key should come from the same lookup. A new
// field or setting key needs a row in the table and also a case in edit_field or toggle_setting,
// which refuse a key they do not know.
CommandEnd run_action(EditorState& ed, Action action, char key) {
  switch (action) {
    case Action::CommandMenu:
      return show_menu(ed);
    case Action::Next:
      return next_record(ed);
    case Action::Previous:
      return previous_record(ed);
    case Action::First:
      return first_record(ed);
    case Action::Last:
      return last_record(ed);
    case Action::ShowAgain:
      return show_again(ed);
    case Action::Jump:
      return jump_to_record(ed);
    case Action::Quit:
      return quit(ed);
    case Action::ExpandToggle:
      return toggle_expand(ed);
    case Action::Mark:
      return mark_record(ed);
    case Action::Unmark:
      return unmark_record(ed);
    case Action::EnterNew:
      return enter_new_user(ed);
    case Action::PurgeOrTransfer:
      return purge_or_transfer(ed);
    case Action::Find:
      return find_command(ed);
    case Action::FindAgain:
      return find_again_command(ed);
    case Action::MaintenanceMenu:
      return menu_command(ed);
    case Action::EditMessageFile:
      return edit_message_file(ed);
    case Action::DeleteMessageFile:
      return delete_message_file(ed);
    case Action::ToggleSetting:
      return toggle_setting(ed, key);
    case Action::EditField:
      return edit_field(ed, key);
  }
  // Every action returns from the switch, so only a value outside the enum gets here.
  return CommandEnd::Return;
}
