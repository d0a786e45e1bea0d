// SPDX-License-Identifier: MIT
// A 25x80 terminal emulator for tests: what the editor sends goes in, and
// the rows of text a person would see come out.
#pragma once

#include <string>
#include <string_view>
#include <vector>

struct VTerm;

class TerminalScreen {
 public:
  static constexpr int ROWS = 25;
  static constexpr int COLUMNS = 80;

  // The editor sends the DOS code page; a caller's UTF-8 terminal is made
  // with utf8, and its rows come back in UTF-8.
  explicit TerminalScreen(bool utf8 = false);
  ~TerminalScreen();
  TerminalScreen(const TerminalScreen&) = delete;
  TerminalScreen& operator=(const TerminalScreen&) = delete;

  void feed(std::string_view bytes);
  // Row r (1-based), trailing blanks removed.
  std::string row(int r) const;
  // All 25 rows, trailing blanks removed.
  std::vector<std::string> rows() const;
  // The whole screen as text, one line per row, for failure messages.
  std::string dump() const;
  int cursor_row() const;     // 1-based
  int cursor_column() const;  // 1-based

 private:
  VTerm* vt_;
  bool utf8_;
};
