// SPDX-License-Identifier: MIT
// The editor's only channel to its user: the local console and, online, the
// caller on the serial line.  The banner, the usage text and the three fatal
// messages are the only output that does not pass through here.
#pragma once

#include <cstdint>
#include <string_view>

#include "editor/editor_state.h"

// One character to the caller (online) and then the local console.  Keys
// typed meanwhile are swallowed, except Ctrl-S, which pauses output.
void put_char(EditorState& ed, unsigned char c);
// put_char of every character; a newline goes out as CR LF.
void put_text(EditorState& ed, std::string_view text);
void put_newline(EditorState& ed);
void put_buffer(EditorState& ed);

// One look at both inputs; never waits.  The local key wins over the line.
KeyCode poll_key(EditorState& ed);
KeyCode read_console_key(EditorState& ed);
// Around a text prompt: keys pasted at the console reach poll_key only in
// between, and what is left of a paste when the prompt ends is dropped.
void open_text_prompt(EditorState& ed);
void close_text_prompt(EditorState& ed);
// Waits for a key (never 0); raises UserTimedOut after 300 seconds.
KeyCode wait_key(EditorState& ed);
// Waits for a key that answers by itself: a command, a menu choice, Y or
// N.  Keys that come together (a paste, at the console or from a caller,
// bracketed or not) are dropped whole, so that pasted text never runs a
// command; a key typed on its own is taken as wait_key takes it.
KeyCode wait_command_key(EditorState& ed);
// Drops every key that comes until the keys stop coming for a moment;
// whether there was any.
bool drop_keys_together(EditorState& ed);
// A letter a to z as upper case; every other key, extended ones too, as it
// is.
KeyCode fold_key(KeyCode key);
// Waits for Y or N in either case, no echo.
bool ask_yes_no(EditorState& ed);
// Purges the driver's output (online), then raises the exit -- unless a
// rewrite is under way, when the exit is held back (see CriticalSection).
void abort_io(EditorState& ed, ExitKind kind);

// A purge or transfer must not stop half-way.  While a CriticalSection
// lives, an exit raised by terminal I/O is remembered instead of thrown
// (output to the lost caller is dropped, input polls answer no key, a prompt
// is abandoned), and the console holds back the deadline a hang-up signal
// sets.  end() throws the remembered exit once the outermost section ends.
// A section left by an exception lets go all the same, so exits are never
// held back for good; the remembered exit is then raised by the next poll.
class CriticalSection {
 public:
  explicit CriticalSection(EditorState& ed);
  ~CriticalSection();
  CriticalSection(const CriticalSection&) = delete;
  CriticalSection& operator=(const CriticalSection&) = delete;
  void end();

 private:
  void leave();
  EditorState& ed_;
  bool open_ = true;
};
