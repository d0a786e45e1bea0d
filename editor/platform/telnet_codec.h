// SPDX-License-Identifier: MIT
// The telnet protocol of a caller's connection, apart from any socket: what
// arrives is split into the caller's keys, the answers owed to the other
// side, a break request and the window size; what goes out has its 255
// bytes doubled.
//
// The editor wants a plain 8-bit line: it echoes itself, needs no go-ahead,
// sends CP437 (or UTF-8, by the terminal type) and wants the window size
// and the terminal type (RFC 1091).  Every other option is refused, once,
// and no answer is ever answered, so two sides cannot talk each other into
// a loop.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "editor/platform/window_size.h"

namespace telnet {
inline constexpr std::uint8_t SE = 240, NOP = 241, DM = 242, BRK = 243, IP = 244, AO = 245,
                              AYT = 246, EC = 247, EL = 248, GA = 249, SB = 250, WILL = 251,
                              WONT = 252, DO = 253, DONT = 254, IAC = 255;
inline constexpr std::uint8_t OPT_BINARY = 0, OPT_ECHO = 1, OPT_SGA = 3, OPT_TTYPE = 24,
                              OPT_NAWS = 31;
// The two verbs of a terminal-type subnegotiation.
inline constexpr std::uint8_t TTYPE_IS = 0, TTYPE_SEND = 1;
// A subnegotiation longer than this is nothing the editor asked for and is
// dropped whole.
inline constexpr std::size_t SUBNEGOTIATION_LIMIT = 64;
}  // namespace telnet

// What one piece of the incoming stream gave.
struct TelnetInput {
  std::string data;              // the caller's bytes, every command taken out
  std::string replies;           // negotiation owed to the other side
  bool break_requested = false;  // IAC IP or IAC BRK arrived
};

class TelnetCodec {
 public:
  // The offers made once the connection is there.
  std::string opening();
  // Takes the next bytes as they arrived, split anywhere; appends to `in`.
  void receive(std::string_view bytes, TelnetInput& in);
  // Appends the bytes that carry one character to the caller.
  void encode(std::uint8_t c, std::string& out);
  // The caller's window, once the client has told it.
  std::optional<WindowSize> window_size() const { return window_; }
  // The caller's terminal type as the client named it, once it has.
  const std::optional<std::string>& terminal_type() const { return terminal_type_; }
  // The client has answered what the opening asked about the terminal:
  // its window and its type, each told or refused.
  bool terminal_described() const;
  // Whether each side has agreed to an option.
  bool local_enabled(std::uint8_t option) const { return local_[option].enabled; }
  bool remote_enabled(std::uint8_t option) const { return remote_[option].enabled; }

 private:
  enum class State { Data, Command, Option, Sub, SubCommand };
  // One side of one option: agreed, or asked for and not answered yet.
  struct OptionState {
    bool enabled = false;
    bool pending = false;
    bool refused = false;  // refused once already: a repeat is not answered
  };

  void take_data(std::uint8_t c, TelnetInput& in);
  void take_command(std::uint8_t c, TelnetInput& in);
  void take_option(std::uint8_t option, TelnetInput& in);
  void take_sub(std::uint8_t c);
  void end_sub();
  void take_terminal_type();
  void offer(std::array<OptionState, 256>& side, std::uint8_t option, std::uint8_t verb,
             std::string& out);
  void negotiate(bool local, bool wants_on, std::uint8_t option, std::string& replies);

  State state_ = State::Data;
  std::uint8_t verb_ = 0;
  bool after_cr_ = false;  // the last data byte in was CR
  bool sent_cr_ = false;   // the last byte out was CR
  std::string sub_;        // the subnegotiation so far, option first
  bool sub_too_long_ = false;
  std::array<OptionState, 256> local_{};   // what we do (WILL/WONT)
  std::array<OptionState, 256> remote_{};  // what the caller does (DO/DONT)
  std::optional<WindowSize> window_;
  std::optional<std::string> terminal_type_;
};

// Whether a terminal type names a terminal that shows UTF-8: the Linux
// terminals and multiplexers (xterm, linux, screen, tmux, vt220 and a few
// more) and their variants, such as xterm-256color, in either case.  The
// BBS terminals (ansi, syncterm, pcansi) and every type not known show
// CP437.
bool utf8_terminal_type(std::string_view type);
