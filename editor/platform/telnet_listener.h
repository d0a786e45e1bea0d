// SPDX-License-Identifier: MIT
// Waits for one telnet caller on a listening socket, with the console
// showing that it waits and Escape there giving up.
#pragma once

#include <string>

#include "editor/platform/console.h"
#include "editor/platform/line_setting.h"

struct CallerWait {
  int fd = -1;          // the caller's connection (close-on-exec), or -1
  std::string problem;  // why no socket could listen; empty when given up
};

CallerWait wait_for_caller(const LineSetting& setting, Console& console);

// True for 127.0.0.0/8, ::1 and 127.x mapped into IPv6.
bool is_loopback_address(const std::string& numeric_address);
