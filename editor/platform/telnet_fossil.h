// SPDX-License-Identifier: MIT
// The FOSSIL functions the editor uses, over a connected TCP socket that
// speaks telnet: a caller that a board hands over, or one that the editor's
// own listener took; or over one that carries the caller's bytes as they
// are, where the board does the telnet itself (a door that connects back
// to the board).  Carrier is "the connection is open".
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

#include "editor/platform/fossil_line.h"
#include "editor/platform/telnet_codec.h"

enum class SocketProtocol { Telnet, Raw };

class TelnetFossil : public FossilLine {
 public:
  // `fd` is a connected stream socket.  An owned one (a caller the editor
  // accepted, a connection it made) is closed with the driver; an
  // inherited one belongs to the program that passed it and is never
  // closed here.
  TelnetFossil(int fd, bool owned, SocketProtocol protocol = SocketProtocol::Telnet);
  ~TelnetFossil() override;
  TelnetFossil(const TelnetFossil&) = delete;
  TelnetFossil& operator=(const TelnetFossil&) = delete;

  // The port is the selector's business; every call here is for this line.
  std::uint16_t fossil_call(std::uint8_t function, std::uint8_t argument,
                            std::int16_t port) override;
  std::optional<WindowSize> window_size() override { return codec_.window_size(); }
  CharacterSet character_set() override;
  bool terminal_known() override { return !telnet_ || codec_.terminal_described(); }

 private:
  // Bytes that must reach the caller whole: one character as encoded, or
  // one negotiation answer.  Answers survive a purge of the output.
  struct Unit {
    std::string bytes;
    bool protocol = false;
  };

  std::uint16_t initialize();
  std::uint16_t status() override;
  std::uint16_t transmit(std::uint8_t c) override;
  void purge_output() override;
  void purge_input() override;
  void pull_input() override;
  bool carrier() override;
  void hold_output(bool hold) override;
  void take(std::string_view bytes);
  void queue(std::string bytes, bool protocol);
  void flush();
  std::size_t unsent() const;

  bool owned_;
  bool telnet_;
  bool active_ = false;
  bool gone_ = false;  // sticky: a closed connection never comes back
  TelnetCodec codec_;
  std::deque<Unit> output_;
  std::size_t front_sent_ = 0;  // bytes of output_.front() already sent
};

// True when fd is an open stream socket connected to someone.
bool is_connected_stream_socket(int fd);
