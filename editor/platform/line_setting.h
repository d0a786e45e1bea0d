// SPDX-License-Identifier: MIT
// What the value of COM<n> names as the line of port n, and what a DOOR32.SYS
// drop file says about the line a board hands over.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "editor/platform/fossil.h"

enum class LineKind {
  Device,   // a terminal device path (no prefix): a serial port or a pty
  Socket,   // socket:FD, a connected telnet socket inherited from a board
  Door32,   // door32:PATH, the line a DOOR32.SYS drop file names
  Telnet,   // telnet:[ADDRESS:]PORT, one caller taken on a listening socket
  Stdio,    // stdio, the caller on standard input and output (a board's stdio door)
  Connect,  // connect:[ADDRESS:]PORT, a connection to a port the board opened for the door
  Invalid,
};

struct LineSetting {
  LineKind kind = LineKind::Device;
  std::string text;            // device path, drop file path, or listen address
  int handle = -1;             // Socket
  std::uint16_t port = 0;      // Telnet (0 takes any free port), Connect
  bool address_given = false;  // Telnet, Connect: written out rather than loopback
  std::string problem;         // Invalid: why
  // A ",utf8" or ",cp437" at the end: the caller's character set, whatever
  // the line would make of it.
  std::optional<CharacterSet> character_set;
};

// Without an address, telnet: listens on loopback only, and connect:
// connects there.
inline constexpr const char* LOOPBACK_ADDRESS = "127.0.0.1";

LineSetting parse_line_setting(std::string_view value);

enum class DoorComm { Local, Serial, Telnet };

struct DropFile {
  DoorComm comm = DoorComm::Local;
  int handle = -1;
  std::string problem;  // empty when the file is usable
};

// The first two lines of a DOOR32.SYS: the comm type (0 local, 1 serial,
// 2 telnet) and the handle.
DropFile parse_door32(std::string_view text);

// The drop file that PATH stands for: PATH itself, or DOOR32.SYS or
// door32.sys in the folder PATH names or beside it.  Empty when none exists.
std::string find_door32(const std::string& path);
