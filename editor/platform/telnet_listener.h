// SPDX-License-Identifier: MIT
// Waits for one telnet caller on a listening socket, with the console
// showing that it waits and Escape there giving up; or connects to the
// port a board opened for its door.
#pragma once

#include <string>

#include "editor/platform/console.h"
#include "editor/platform/line_setting.h"

struct CallerWait {
  int fd = -1;          // the caller's connection (close-on-exec), or -1
  std::string problem;  // why no socket could listen; empty when given up
};

CallerWait wait_for_caller(const LineSetting& setting, Console& console);

// How long a connection to the board may take before the door gives up.
inline constexpr int CONNECT_WAIT_MS = 5000;

// The connection (close-on-exec) to the board at the setting's address, or
// why there is none.  An address that is not loopback gets the listener's
// warning on the console.
CallerWait connect_to_board(const LineSetting& setting, Console& console);

// True for 127.0.0.0/8, ::1 and 127.x mapped into IPv6.
bool is_loopback_address(const std::string& numeric_address);
