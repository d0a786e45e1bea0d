// The local console: the screen through standard output, the keyboard
// through standard input.
#pragma once

#include <cstdint>
#include <string_view>

// 0 no key; 1 to 255 a character; 256 + scan code an extended key of the
// local keyboard (Home 327, Up 328, PgUp 329, Left 331, Right 333, End 335,
// Down 336, PgDn 337, Insert 338, Delete 339, F1 to F10 315 to 324).
using KeyCode = std::uint16_t;
inline constexpr KeyCode NO_KEY = 0;
inline constexpr KeyCode KEY_F1 = 315, KEY_F10 = 324, KEY_HOME = 327, KEY_UP = 328,
                         KEY_PGUP = 329, KEY_LEFT = 331, KEY_RIGHT = 333, KEY_END = 335,
                         KEY_DOWN = 336, KEY_PGDN = 337, KEY_INSERT = 338, KEY_DELETE = 339;

class Console {
 public:
  virtual ~Console() = default;
  // Is a key waiting?  Never blocks.
  virtual bool key_waiting() = 0;
  // One key, decoded; called only after key_waiting() said yes.
  virtual KeyCode read_key() = 0;
  // Bytes in the DOS code page, shown as the terminal needs them.
  virtual void write(std::string_view bytes) = 0;
  // True once no key can ever come (standard input is a pipe or file that
  // has ended).
  virtual bool input_ended() = 0;
  // Back to the terminal's normal mode while another program uses it, and
  // raw again afterwards.
  virtual void suspend() = 0;
  virtual void resume() = 0;
  // True once SIGHUP, SIGTERM or SIGINT has arrived: the terminal or the
  // operator has gone, and the editor ends as on a lost carrier.
  virtual bool hung_up() { return false; }
};
