// SPDX-License-Identifier: MIT
// The command interpreter: /bin/sh runs the operator's external editor
// while the console is back in its normal mode.
#pragma once

#include <string>

#include "editor/platform/console.h"
#include "editor/platform/shell.h"

class PosixShell : public Shell {
 public:
  explicit PosixShell(Console& console) : console_(console) {}
  // The exit status of the command; 128 + the signal number when a signal
  // ended it; -1 when no process could be started.
  int run(const std::string& command_line) override;

 private:
  Console& console_;
};
