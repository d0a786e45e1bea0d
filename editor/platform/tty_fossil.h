// SPDX-License-Identifier: MIT
// The FOSSIL functions the editor uses, over a Linux terminal device: a
// serial port, or the pseudo-terminal through which a bridge (telnet, ssh,
// socat) presents a caller.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "editor/platform/fossil_line.h"

// Port numbers a driver answers for; any other gets no answer.
inline constexpr std::int16_t FOSSIL_MAX_PORT = 255;

// The device of port n: the one named by COM<n+1> (COM1 for port 0, as DOS
// names them), else /dev/ttyS<n>.  Empty for a port out of range.
std::string fossil_device_name(std::int16_t port);

// A terminal set to pass 8 bits through unchanged both ways; its speed and
// flow control stay as the program that started the editor left them.
bool set_raw_8bit(int fd);

class TtyFossil : public FossilLine {
 public:
  TtyFossil() = default;
  // A fixed device instead of the one COM<n> names, whatever the port (a
  // descriptor inherited from a board, as /proc/self/fd/N).
  explicit TtyFossil(std::string device) : device_(std::move(device)) {}
  // Lets a held transmitter go and closes the device; the port keeps the
  // mode it was given, as a FOSSIL port stays active.
  ~TtyFossil() override;
  TtyFossil(const TtyFossil&) = delete;
  TtyFossil& operator=(const TtyFossil&) = delete;

  std::uint16_t fossil_call(std::uint8_t function, std::uint8_t argument,
                            std::int16_t port) override;
  std::string activation_problem() override { return problem_; }

 private:
  std::uint16_t initialize(std::int16_t port);
  std::uint16_t status() override;
  std::uint16_t transmit(std::uint8_t c) override;
  void purge_output() override;
  void purge_input() override;
  void pull_input() override;
  bool carrier() override;
  void hold_output(bool hold) override;
  void close_line();
  std::string device_name(std::int16_t port) const;

  std::string device_;
  std::int16_t port_ = -1;
  bool far_side_gone_ = false;  // sticky: a hung-up line never comes back
  std::string problem_;         // why the last activation failed
};
