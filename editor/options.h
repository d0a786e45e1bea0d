// SPDX-License-Identifier: MIT
// RAV_KOLM's command line: the usage text, COMPORT and the options.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "editor/editor_state.h"

// A first argument that begins with '?' (or one of the usual help
// spellings) asks for the usage text and nothing else.
bool asks_for_usage(const std::vector<std::string>& args);
std::string_view usage_text();

// COMPORT's value (or none) chooses the port number; each command-line
// argument is then applied in turn by parse_option, later ones overriding
// earlier ones.  Nothing is ever rejected.
void read_comport_setting(EditorState& ed, const char* value);
void parse_option(EditorState& ed, const std::string& arg);
