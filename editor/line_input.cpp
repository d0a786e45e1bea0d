// SPDX-License-Identifier: MIT
// One line of typed input, edited on a dumb terminal with backspaces or on a
// remote ANSI terminal whose cursor keys arrive as ESC sequences.
#include "editor/line_input.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "editor/platform/key_decoder.h"
#include "editor/terminal.h"

namespace {

constexpr KeyCode BACKSPACE = 8;
constexpr KeyCode ENTER = 13;
constexpr KeyCode ESC = 27;

// Where the escape state stands: after ESC, or inside ESC [ or ESC O, whose
// rest is read with the console's key table.
enum class EscapeState { Normal, Escape, Sequence };

struct LineEdit {
  std::vector<char> buffer;  // size bytes, always NUL-terminated
  int size = 0;
  int cursor = 0;
  int length = 0;
  bool insert_mode = false;
  EscapeState escape = EscapeState::Normal;
  KeyDecoder sequence;
};

bool is_permitted(KeyCode key, const char* allowed) {
  if (allowed == nullptr) return key >= 32 && key <= 126;
  if (key == 0 || key > 127) return false;
  for (const char* p = allowed; *p != '\0'; ++p) {
    if (static_cast<unsigned char>(*p) == key) return true;
  }
  return false;
}

void back_up(EditorState& ed, LineEdit& line) {
  put_char(ed, BACKSPACE);
  --line.cursor;
}

void cursor_home(EditorState& ed, LineEdit& line) {
  while (line.cursor > 0) back_up(ed, line);
}

void cursor_right(EditorState& ed, LineEdit& line) {
  if (line.cursor >= line.length) return;
  put_char(ed, static_cast<unsigned char>(line.buffer[line.cursor]));
  ++line.cursor;
}

void cursor_end(EditorState& ed, LineEdit& line) {
  while (line.cursor < line.length) cursor_right(ed, line);
}

void cursor_left(EditorState& ed, LineEdit& line) {
  if (line.cursor > 0) back_up(ed, line);
}

void delete_at_cursor(EditorState& ed, LineEdit& line) {
  if (line.cursor >= line.length) return;
  char* at = line.buffer.data() + line.cursor;
  std::memmove(at, at + 1, static_cast<std::size_t>(line.length - line.cursor));
  --line.length;
  redraw_tail(ed, line.buffer.data(), line.cursor, 1);
}

void erase_line(EditorState& ed, LineEdit& line) {
  const int old_length = line.length;
  cursor_home(ed, line);
  std::fill(line.buffer.begin(), line.buffer.end(), '\0');
  redraw_tail(ed, line.buffer.data(), 0, old_length);
  line.length = 0;
}

// Steps 1 to 3 of typing a character; the caller has checked that the
// cursor stands below size - 1.  In insert mode on a full line the last
// character falls off.
void place_char(EditorState& ed, LineEdit& line, unsigned char c) {
  if (line.insert_mode || line.cursor == line.length) {
    const int new_length = line.length + 1 < line.size - 1 ? line.length + 1 : line.size - 1;
    char* at = line.buffer.data() + line.cursor;
    std::memmove(at + 1, at, static_cast<std::size_t>(new_length - line.cursor - 1));
    line.length = new_length;
    line.buffer[line.length] = '\0';
  }
  line.buffer[line.cursor] = static_cast<char>(c);
  put_char(ed, c);
  ++line.cursor;
}

bool has_room(const LineEdit& line) { return line.cursor < line.size - 1; }

void type_char(EditorState& ed, LineEdit& line, KeyCode key, const char* allowed) {
  if (!is_permitted(key, allowed) || !has_room(line)) return;
  place_char(ed, line, static_cast<unsigned char>(key));
  if (line.insert_mode) redraw_tail(ed, line.buffer.data(), line.cursor, 0);
}

// Brings back the field's current value at the cursor, as far as it fits.
void recall(EditorState& ed, LineEdit& line, const char* dest) {
  for (const char* p = dest; *p != '\0' && has_room(line); ++p) {
    place_char(ed, line, static_cast<unsigned char>(*p));
  }
  if (line.insert_mode) redraw_tail(ed, line.buffer.data(), line.cursor, 0);
}

// A key of an escape sequence: printable, as no key of the local keyboard
// and no control character is.
bool continues_sequence(KeyCode key) { return key >= 0x20 && key < 0x7F; }

// Feeds one key through the escape state; answers the key to act on, or 0.
// Sets cancelled on ESC ESC.  A terminal's keys mostly arrive decoded
// already (the console's, and a caller's through CallerKeys); this reads a
// sequence whose keys came one by one.  ESC and any key but ESC, [ or O
// drop both; a sequence the table does not know is dropped whole, and so
// is one broken off by a key that cannot be part of it.
KeyCode through_escape_state(LineEdit& line, KeyCode key, bool& cancelled) {
  switch (line.escape) {
    case EscapeState::Normal:
      if (key == ESC) {
        line.escape = EscapeState::Escape;
        return NO_KEY;
      }
      return key;
    case EscapeState::Escape: {
      line.escape = EscapeState::Normal;
      if (key == ESC) cancelled = true;
      if (key != '[' && key != 'O') return NO_KEY;
      KeyCode unused = NO_KEY;
      line.sequence.reset();
      line.sequence.feed(ESC, &unused);
      line.sequence.feed(static_cast<unsigned char>(key), &unused);
      line.escape = EscapeState::Sequence;
      return NO_KEY;
    }
    case EscapeState::Sequence: {
      if (!continues_sequence(key)) {
        line.escape = EscapeState::Normal;
        return NO_KEY;
      }
      KeyCode decoded = NO_KEY;
      const DecodeStatus status = line.sequence.feed(static_cast<unsigned char>(key), &decoded);
      if (status == DecodeStatus::Partial) return NO_KEY;
      line.escape = EscapeState::Normal;
      return status == DecodeStatus::Complete ? decoded : NO_KEY;
    }
  }
  return NO_KEY;
}

// Pasted keys are for the prompt while it is open; the paste ends where the
// line does.
struct TextPrompt {
  EditorState& ed;
  explicit TextPrompt(EditorState& e) : ed(e) { open_text_prompt(ed); }
  ~TextPrompt() { close_text_prompt(ed); }
  TextPrompt(const TextPrompt&) = delete;
  TextPrompt& operator=(const TextPrompt&) = delete;
};

// A line end inside a paste (or among keys typed faster than the echo)
// ends the line as RETURN does, whichever of CR and LF the text carried.
KeyCode next_key(EditorState& ed) {
  const KeyCode key = wait_key(ed);
  return ed.key_pasted && key == '\n' ? ENTER : key;
}

// The line ends with keys typed after its RETURN: they are the rest of a
// paste, or keys a slow link gathered up, and are dropped with whatever
// still comes with them.
void drop_keys_after_the_line(EditorState& ed) {
  if (ed.keys_ahead.empty()) return;
  ed.keys_ahead.clear();
  drop_keys_together(ed);
}

}  // namespace

void redraw_tail(EditorState& ed, const char* buffer, int position, int blanks) {
  if (blanks < 0) blanks = 0;
  const int length = static_cast<int>(std::strlen(buffer));
  for (int i = position; i < length; ++i) put_char(ed, static_cast<unsigned char>(buffer[i]));
  for (int i = 0; i < blanks; ++i) put_char(ed, ' ');
  for (int i = position; i < length + blanks; ++i) put_char(ed, BACKSPACE);
}

LineEnd line_input(EditorState& ed, int size, char* dest, const char* allowed) {
  LineEdit line;
  // A size below 1 leaves no room even for the terminator: nothing can be
  // typed, and ENTER answers "nothing entered".
  line.size = size < 1 ? 1 : size;
  try {
    line.buffer.assign(static_cast<std::size_t>(line.size), '\0');
  } catch (const std::bad_alloc&) {
    return LineEnd::NoMemory;
  }

  TextPrompt prompt(ed);
  for (;;) {
    bool cancelled = false;
    const KeyCode key = through_escape_state(line, next_key(ed), cancelled);
    if (cancelled) return LineEnd::NothingEntered;
    switch (key) {
      case NO_KEY:
        break;
      case 1:
      case KEY_HOME:
        cursor_home(ed, line);
        break;
      case 4:
      case KEY_RIGHT:
        cursor_right(ed, line);
        break;
      case 6:
      case KEY_END:
        cursor_end(ed, line);
        break;
      case 19:
      case KEY_LEFT:
        cursor_left(ed, line);
        break;
      case 7:
      case 127:
      case KEY_DELETE:
        delete_at_cursor(ed, line);
        break;
      case BACKSPACE:
        if (line.cursor > 0) {
          back_up(ed, line);
          delete_at_cursor(ed, line);
        }
        break;
      case 22:
      case KEY_INSERT:
        line.insert_mode = !line.insert_mode;
        break;
      case 25:
        erase_line(ed, line);
        break;
      case 18:
        recall(ed, line, dest);
        break;
      case ENTER:
        drop_keys_after_the_line(ed);
        if (line.length == 0) return LineEnd::NothingEntered;
        std::memcpy(dest, line.buffer.data(), static_cast<std::size_t>(line.length) + 1);
        return LineEnd::Entered;
      default:
        type_char(ed, line, key, allowed);
        break;
    }
  }
}
