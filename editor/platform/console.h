// SPDX-License-Identifier: MIT
// The local console: the screen through standard output, the keyboard
// through standard input.
#pragma once

#include <cstdint>
#include <string_view>

#include "editor/platform/window_size.h"

// 0 no key; 1 to 255 a character; 256 + scan code an extended key of the
// local keyboard (Home 327, Up 328, PgUp 329, Left 331, Right 333, End 335,
// Down 336, PgDn 337, Insert 338, Delete 339, F1 to F10 315 to 324).
using KeyCode = std::uint16_t;
inline constexpr KeyCode NO_KEY = 0;
inline constexpr KeyCode KEY_F1 = 315, KEY_F10 = 324, KEY_HOME = 327, KEY_UP = 328, KEY_PGUP = 329,
                         KEY_LEFT = 331, KEY_RIGHT = 333, KEY_END = 335, KEY_DOWN = 336,
                         KEY_PGDN = 337, KEY_INSERT = 338, KEY_DELETE = 339;

class Console {
 public:
  virtual ~Console() = default;
  // Is a key waiting?  Never blocks.
  virtual bool key_waiting() = 0;
  // One key, decoded; called only after key_waiting() said yes.
  virtual KeyCode read_key() = 0;
  // Bytes in the DOS code page, shown as the terminal needs them.
  virtual void write(std::string_view bytes) = 0;
  // A text given in UTF-8, for the few words the code page cannot show;
  // the console writes it in its own character set.
  virtual void write_text(std::string_view utf8) { write(utf8); }
  // True once no key can ever come (standard input is a pipe or file that
  // has ended).
  virtual bool input_ended() = 0;
  // Back to the terminal's normal mode while another program uses it, and
  // raw again afterwards.
  virtual void suspend() = 0;
  virtual void resume() = 0;
  // Around text written straight to the standard streams (the banner, the
  // fatal messages): line ends as the terminal's normal mode makes them,
  // with the terminal kept otherwise as it is.
  virtual void begin_plain_output() { suspend(); }
  virtual void end_plain_output() { resume(); }
  // True once SIGHUP, SIGTERM or SIGINT has arrived: the terminal or the
  // operator has gone, and the editor ends as on a lost carrier.
  virtual bool hung_up() { return false; }
  // While held, a hang-up does not end the program from outside either: a
  // rewrite of the user files runs to its end once it has begun.
  virtual void hold_exits(bool) {}
  // The standard streams are the caller's line from now on (a board's
  // stdio door): the console shows nothing and reads no key.  Its terminal
  // mode, its signals and their restoring at the end stay as they are.
  virtual void hand_over_to_line() {}

  // The window the console shows, and whether it has changed size since
  // the last time this was asked (the answer is given once per change).
  virtual WindowSize window_size() { return {}; }
  virtual bool window_resized() { return false; }
  // Bracketed paste: the key read_key() would give next came in a paste,
  // and the rest of the paste under way is to be thrown away.
  virtual bool next_key_pasted() { return false; }
  virtual void drop_paste() {}
  // The terminal's alternate screen, for the full-screen form: what the
  // shell showed before comes back when it is left.
  virtual void use_alternate_screen(bool) {}
};
