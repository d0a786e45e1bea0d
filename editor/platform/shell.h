// SPDX-License-Identifier: MIT
// The command interpreter, for the operator's external editor.
#pragma once

#include <string>

class Shell {
 public:
  virtual ~Shell() = default;
  // Runs the command line through /bin/sh -c and waits for it; the exit
  // status is returned but the editor does not act on it.
  virtual int run(const std::string& command_line) = 0;
};
