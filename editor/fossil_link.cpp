// SPDX-License-Identifier: MIT
// The FOSSIL requests of start-up and of the exit handlers, over the one
// dispatch of the platform's driver.
#include "editor/fossil_link.h"

std::uint16_t fossil_request(EditorState& ed, std::uint8_t function, std::uint8_t argument) {
  if (ed.io.fossil == nullptr) return 0;
  return ed.io.fossil->fossil_call(function, argument, ed.com_port);
}

// Asked before the mode is decided (the automatic online option tests
// carrier with it), so it is the one request not tied to online mode.
std::uint16_t fossil_status(EditorState& ed) { return fossil_request(ed, fossil::STATUS); }

// Start-up calls this only when it goes online.
std::uint16_t fossil_activate(EditorState& ed) { return fossil_request(ed, fossil::INITIALIZE); }

void fossil_enable_break_check(EditorState& ed) {
  if (!ed.offline) fossil_request(ed, fossil::BREAK_CHECK, BREAK_CHECK_ON);
}

void fossil_purge_input(EditorState& ed) {
  if (ed.offline) return;
  fossil_request(ed, fossil::PURGE_INPUT);
  ed.caller_keys.reset();
}
