// SPDX-License-Identifier: MIT
// A pseudo-terminal pair for the platform tests, and reading from it with a
// deadline instead of a sleep.
#pragma once

#include <string>

struct PtyPair {
  int master = -1;
  std::string slave_name;
  PtyPair();
  ~PtyPair();
  void close_master();
  PtyPair(const PtyPair&) = delete;
  PtyPair& operator=(const PtyPair&) = delete;
};

// Reads from fd until what has arrived contains expected, or the deadline
// passes; returns everything read.
std::string read_until(int fd, const std::string& expected, int timeout_ms = 5000);
// Writes all of text.
void write_all(int fd, const std::string& text);
