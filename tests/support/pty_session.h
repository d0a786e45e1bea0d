// SPDX-License-Identifier: MIT
// Runs a built program on a pseudo-terminal, the way an operator at a
// terminal (and, optionally, a caller on the serial line) would use it.
//
// The session starts the program with forkpty in a chosen directory; the
// test types into it with send(), waits for what should appear with
// wait_for() (always against a deadline), and collects the exit code with
// wait_exit().  With a line, a second pseudo-terminal pair stands for the
// serial port: its slave is named in the program's environment (COM1 by
// default) and the test keeps the master, so it plays the caller.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct PtyOptions {
  std::string program;            // path of the executable
  std::vector<std::string> args;  // argv[1..]
  std::string directory;          // the child's working directory ("" = unchanged)
  // Environment changes on top of the test's own: a value sets the name,
  // std::nullopt removes it.
  std::vector<std::pair<std::string, std::optional<std::string>>> env;
  bool with_line = false;              // a second pty pair as the serial line
  std::string line_variable = "COM1";  // where its slave path is exported
  bool separate_stderr = false;        // stderr through a pipe instead of the pty
  unsigned short rows = 25, columns = 80;
};

// A program at a plain terminal in the folder: C locale, an xterm, no
// serial port named and no fault plan, whatever the test's own environment.
PtyOptions plain_terminal_options(std::string program, std::string directory);

class PtySession {
 public:
  using Clock = std::chrono::steady_clock;
  using Duration = std::chrono::milliseconds;
  static constexpr Duration DEFAULT_DEADLINE{5000};

  PtySession() = default;
  PtySession(const PtySession&) = delete;
  PtySession& operator=(const PtySession&) = delete;
  ~PtySession();  // kills a program still running

  // False (with error() set) when the ptys or the fork failed.  A program
  // that cannot be executed exits with code 127.
  bool start(const PtyOptions& options);
  const std::string& error() const { return error_; }
  pid_t pid() const { return pid_; }

  // Keys typed at the local terminal.
  bool send(std::string_view bytes);
  // Characters typed by the caller on the line.
  bool send_line(std::string_view bytes);
  // The caller hangs up: the line's master (and our hold on the slave) is
  // closed, so the program sees the line go.
  void hang_up();

  // Everything the program has written to its terminal (stdout, and stderr
  // unless separate), to the line, and to the stderr pipe.
  const std::string& output() const { return console_text_; }
  const std::string& line_output() const { return line_text_; }
  const std::string& stderr_output() const { return stderr_text_; }

  // Waits until `text` appears in the console output after the point the
  // last successful wait_for left off; on success the point moves past it.
  bool wait_for(std::string_view text, Duration deadline = DEFAULT_DEADLINE);
  // The same for what reached the caller on the line.
  bool wait_for_line(std::string_view text, Duration deadline = DEFAULT_DEADLINE);
  // Waits until the predicate holds (checked after each read).
  bool wait_until(const std::function<bool()>& done, Duration deadline = DEFAULT_DEADLINE);
  // Console output from the current wait_for point on, and a way to move the
  // point to the end (to ignore what came before).
  std::string unread() const { return console_text_.substr(console_mark_); }
  void skip_all() {
    console_mark_ = console_text_.size();
    line_mark_ = line_text_.size();
  }

  // Waits for the program to end, reading its output meanwhile.  The exit
  // status, or 128 + signal number if it was killed; nullopt on time-out.
  std::optional<int> wait_exit(Duration deadline = DEFAULT_DEADLINE);
  // Reads what the program has written so far without waiting for anything
  // (for a test that waits on another session meanwhile).
  void read_available() { pump(Duration{0}); }
  // The terminal's window changes size, as when its user resizes it.
  bool resize(unsigned short rows, unsigned short columns);
  bool running() const { return pid_ > 0 && !exit_code_; }

 private:
  // Reads whatever is available within `wait`; false when nothing can come
  // any more (every source closed and the program gone).
  bool pump(Duration wait);
  bool reap();
  bool wait_text(const std::string& haystack, std::size_t& mark, std::string_view text,
                 Duration deadline);
  void close_all();

  pid_t pid_ = -1;
  int console_fd_ = -1;
  int line_master_fd_ = -1;
  int line_slave_fd_ = -1;
  int stderr_fd_ = -1;
  std::string console_text_, line_text_, stderr_text_;
  std::size_t console_mark_ = 0, line_mark_ = 0;
  std::optional<int> exit_code_;
  std::string error_;
};
