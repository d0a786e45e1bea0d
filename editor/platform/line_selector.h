// SPDX-License-Identifier: MIT
// The line of a port as COM<n> names it: a terminal device (a serial port
// or pseudo-terminal), a telnet socket inherited from a board, the line of
// a DOOR32.SYS drop file, one caller taken on a listening socket, the
// standard streams of a stdio door, or a connection to a port the board
// opened.  The real driver is chosen when the port is activated (function
// 04h).
#pragma once

#include <memory>

#include "editor/platform/console.h"
#include "editor/platform/fossil.h"
#include "editor/platform/line_setting.h"

class LineSelector : public FossilDriver {
 public:
  // The console shows the wait for a caller and takes the operator's
  // Escape; why a line cannot be had is told by activation_problem.
  explicit LineSelector(Console& console) : console_(console) {}

  std::uint16_t fossil_call(std::uint8_t function, std::uint8_t argument,
                            std::int16_t port) override;
  std::optional<WindowSize> window_size() override;
  // The line's own, unless the setting forces one (",utf8", ",cp437").
  CharacterSet character_set() override;
  bool terminal_known() override;
  bool caller_at_console() override;
  std::string activation_problem() override { return problem_; }

 private:
  std::uint16_t activate(std::int16_t port);
  std::uint16_t probe_status(std::int16_t port);
  std::unique_ptr<FossilDriver> open_line(std::int16_t port, bool activating);
  std::unique_ptr<FossilDriver> open_drop_file(const std::string& path, bool activating);
  void report(const std::string& line);

  Console& console_;
  std::unique_ptr<FossilDriver> active_;
  std::int16_t port_ = -1;
  std::string variable_;  // COM<n> of the line being opened, for messages
  std::string problem_;   // why the last activation found no line
  std::optional<CharacterSet> forced_character_set_;
  bool on_standard_streams_ = false;  // the line is the console's own streams
};
