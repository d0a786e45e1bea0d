// SPDX-License-Identifier: MIT
// The editor's requests to the FOSSIL driver of the caller's line.  Every
// request passes through fossil_request; the callers decide whether the
// mode allows it at all.
#pragma once

#include <cstdint>

#include "editor/editor_state.h"

// Arguments of the break-check request (function 10h).
inline constexpr std::uint8_t BREAK_CHECK_ON = 1;    // checking on, transmitter on
inline constexpr std::uint8_t BREAK_CHECK_HOLD = 3;  // checking on, transmitter held

// One request on the current port; 0 when the editor has no driver at all.
std::uint16_t fossil_request(EditorState& ed, std::uint8_t function, std::uint8_t argument = 0);

std::uint16_t fossil_status(EditorState& ed);
std::uint16_t fossil_activate(EditorState& ed);
void fossil_enable_break_check(EditorState& ed);
void fossil_purge_input(EditorState& ed);
