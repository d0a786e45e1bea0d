// The command interpreter and the main loop.
#pragma once

#include <string>
#include <vector>

#include "editor/editor_state.h"

// Prompts, reads one key and runs its command; returns when the record has
// to be shown again or the operator quit.
void run_command(EditorState& ed);
// Show the record, run a command, until quit_requested.
void main_loop(EditorState& ed);
// The whole program after the platform is set up: start-up, main loop and
// the landing points of the non-local exits; returns the exit code.
int run_editor(EditorState& ed, const std::vector<std::string>& args);

// The start-up's pieces.  COMPORT's value (or none) chooses the port number;
// each command-line argument is applied in turn by parse_option.
void read_comport_setting(EditorState& ed, const char* value);
void parse_option(EditorState& ed, const std::string& arg);