// SPDX-License-Identifier: MIT
// The local console on Linux: the terminal (or pipe) on standard input and
// standard output.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "common/code_page_437.h"
#include "editor/platform/console.h"
#include "editor/platform/key_decoder.h"
#include "editor/platform/key_queue.h"

// How long a hang-up signal gives the program to end by itself (it ends as
// on a lost carrier at its next key poll) before it is ended from the signal
// handler, for when it is blocked waiting for the external editor.  While
// exits are held (a rewrite of the user files is under way) the end waits:
// once they are let go, the program has this long again.
inline constexpr unsigned HANGUP_GRACE_SECONDS = 3;

class LinuxConsole : public Console {
 public:
  // Puts a terminal on standard input into raw mode, asks it for bracketed
  // paste and takes over SIGHUP, SIGTERM, SIGINT and SIGWINCH; the
  // terminal's own mode (and its normal screen) comes back on every way out
  // (destructor, exit(), those signals, and a crash).
  LinuxConsole();
  ~LinuxConsole() override;
  LinuxConsole(const LinuxConsole&) = delete;
  LinuxConsole& operator=(const LinuxConsole&) = delete;

  bool key_waiting() override;
  KeyCode read_key() override;
  void write(std::string_view bytes) override;
  void write_text(std::string_view utf8) override;
  bool input_ended() override;
  void suspend() override;
  void resume() override;
  void begin_plain_output() override;
  void end_plain_output() override;
  bool hung_up() override;
  void hold_exits(bool hold) override;
  void hand_over_to_line() override;
  WindowSize window_size() override;
  bool window_resized() override;
  bool next_key_pasted() override;
  void drop_paste() override;
  void use_alternate_screen(bool on) override;

 private:
  void read_input();
  void feed(unsigned char byte);
  void write_all(std::string_view bytes);
  void end_stale_paste();

  bool input_is_terminal_ = false;
  bool end_of_input_ = false;
  const CodePageHalf* translate_ = nullptr;  // set when output goes out as UTF-8
  KeyDecoder decoder_;
  KeyQueue keys_;
  WindowSize size_;
  unsigned long sized_at_ = 0;      // the resize count size_ was read at
  unsigned long resizes_seen_ = 0;  // the count window_resized() last reported
  bool alternate_wanted_ = false;
  bool handed_over_ = false;  // the standard streams are the caller's
  std::chrono::steady_clock::time_point last_byte_{};
  std::string out_;
};
