// SPDX-License-Identifier: MIT
// RAV_KOLM: the record editor on the Linux console, online over a serial
// line, a pseudo-terminal or a telnet connection.
#include <string>
#include <vector>

#include "editor/editor.h"
#include "editor/platform/line_selector.h"
#include "editor/platform/linux_console.h"
#include "editor/platform/posix_shell.h"
#include "editor/platform/system_clock.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  LinuxConsole console;
  LineSelector line(console);
  SystemClock clock;
  PosixShell shell(console);
  EditorState ed;
  ed.io = Platform{&console, &line, &clock, &shell};
  return run_editor(ed, args);
}
