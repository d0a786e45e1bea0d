// SPDX-License-Identifier: MIT
// The command interpreter and the main loop.
#pragma once

#include <string>
#include <vector>

#include "editor/editor_state.h"
#include "editor/exit_code.h"

// Prompts, reads one key and runs its command; returns when the record has
// to be shown again or the operator quit.
void run_command(EditorState& ed);
// Show the record, run a command, until quit_requested.
void main_loop(EditorState& ed);
// The whole program after the platform is set up: start-up, main loop and
// the landing points of the non-local exits; returns the process exit
// status, one of ExitCode.
int run_editor(EditorState& ed, const std::vector<std::string>& args);