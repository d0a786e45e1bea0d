// SPDX-License-Identifier: MIT
// TCP on the loopback interface for the network tests: a listener on a port
// the kernel picks (so parallel runs never collide), connected pairs, and a
// relay that stands between a telnet client and the editor and keeps what
// went over the wire each way.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

struct LoopbackListener {
  int fd = -1;
  std::uint16_t port = 0;
  LoopbackListener();
  ~LoopbackListener();
  LoopbackListener(const LoopbackListener&) = delete;
  LoopbackListener& operator=(const LoopbackListener&) = delete;
  // The next connection, or -1 if none comes within timeout_ms.
  int accept_one(int timeout_ms);
};

// Two connected TCP sockets, both close-on-exec.
std::pair<int, int> tcp_pair();
void allow_inherit(int fd);

struct Relay {
  int client = -1;  // the telnet client's connection
  int editor = -1;  // the test's end of the editor's socket
  std::string to_client, to_editor;
  bool open = true;
  Relay(int client_fd, int editor_fd) : client(client_fd), editor(editor_fd) {}
  ~Relay();
  Relay(const Relay&) = delete;
  Relay& operator=(const Relay&) = delete;
  // Moves whatever is waiting; a side that closes closes the other.
  void pump();
};

bool send_all(int fd, const std::string& bytes);
