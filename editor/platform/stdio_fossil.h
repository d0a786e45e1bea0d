// SPDX-License-Identifier: MIT
// The FOSSIL functions the editor uses, over its own standard input and
// output, as a board passes the caller to a stdio door: in raw mode when
// they are a terminal, bytes as they are otherwise (pipes).  The board does
// the telnet, so none is done here.  Carrier is "the input has not ended
// and the output is not closed".
#pragma once

#include <cstdint>

#include "editor/platform/fossil_line.h"

class StdioFossil : public FossilLine {
 public:
  StdioFossil();
  ~StdioFossil() override;
  StdioFossil(const StdioFossil&) = delete;
  StdioFossil& operator=(const StdioFossil&) = delete;

  std::uint16_t fossil_call(std::uint8_t function, std::uint8_t argument,
                            std::int16_t port) override;
  // The window of the terminal the board gave, where it tells one.
  std::optional<WindowSize> window_size() override;

 private:
  std::uint16_t initialize();
  std::uint16_t status() override;
  std::uint16_t transmit(std::uint8_t c) override;
  void purge_output() override;
  void purge_input() override;
  void pull_input() override;
  bool carrier() override;
  void hold_output(bool hold) override;
  bool output_room();

  int out_fd_;
  bool active_ = false;
  bool gone_ = false;  // sticky: input that has ended never comes back
  bool terminal_ = false;
};
