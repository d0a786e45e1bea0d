// SPDX-License-Identifier: MIT
// The editor's commands, run by the dispatcher for the key it found in the
// command string of the current mode.
#pragma once

#include "editor/editor_state.h"

// How a command ends: the prompt cycle starts over without showing the
// record again, or run_command returns and the main loop shows the record.
enum class CommandEnd { PromptAgain, Return };

// Navigation, the views of the record, and quitting.
CommandEnd next_record(EditorState& ed);      // + =
CommandEnd previous_record(EditorState& ed);  // - _
CommandEnd first_record(EditorState& ed);     // B
CommandEnd last_record(EditorState& ed);      // Z
CommandEnd jump_to_record(EditorState& ed);   // J
CommandEnd show_again(EditorState& ed);       // RETURN
CommandEnd show_menu(EditorState& ed);        // ?
CommandEnd toggle_expand(EditorState& ed);    // X
CommandEnd quit(EditorState& ed);             // Q
// What the main loop shows before each prompt: the form brought up to date
// where it stands on the screen, else the record's screen drawn whole.
void show_record(EditorState& ed);

// Field edits (USER.BBS only).  key is the command key as found, upper case.
CommandEnd edit_field(EditorState& ed, char key);      // N A P V 0 2 6 7 8 9 T $ # M I
CommandEnd toggle_setting(EditorState& ed, char key);  // H G 1 3 4 5

// Record state.
CommandEnd mark_record(EditorState& ed);        // D, or S in USER.OLD
CommandEnd unmark_record(EditorState& ed);      // U
CommandEnd enter_new_user(EditorState& ed);     // E
CommandEnd purge_or_transfer(EditorState& ed);  // !, or T in USER.OLD

// Search.
CommandEnd find_command(EditorState& ed);        // F
CommandEnd find_again_command(EditorState& ed);  // L

// The maintenance menu (* or M).
CommandEnd menu_command(EditorState& ed);

// #.BBS message files.
CommandEnd edit_message_file(EditorState& ed);    // /
CommandEnd delete_message_file(EditorState& ed);  // @
