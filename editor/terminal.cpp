// SPDX-License-Identifier: MIT
// Terminal I/O over the platform interfaces: the local console always, and
// the caller's line through the FOSSIL dispatch while online.
#include "editor/terminal.h"

#include <cstdio>
#include <cstring>

#include "common/text.h"
#include "editor/fossil_link.h"

namespace {

constexpr KeyCode CTRL_S = 19;
constexpr std::int64_t PAUSE_SECONDS = 180;
constexpr std::int64_t STALL_SECONDS = 600;
constexpr std::int64_t IDLE_SECONDS = 300;
// What wait_key hands back once an exit is held back inside a critical
// section: ESC abandons any prompt, so no caller waits on a lost line.
constexpr KeyCode HELD_EXIT_KEY = 27;

std::int64_t now(EditorState& ed) { return ed.io.clock->now(); }

[[noreturn]] void raise_exit(ExitKind kind) {
  switch (kind) {
    case ExitKind::CarrierLost:
      throw CarrierLost{};
    case ExitKind::UserTimedOut:
      throw UserTimedOut{};
    case ExitKind::RemoteBreak:
      break;
  }
  throw RemoteBreak{};
}

// The exit held back by a critical section that has ended: thrown now.
void raise_held_exit(EditorState& ed) {
  if (ed.critical_depth > 0 || !ed.pending_exit) return;
  const ExitKind kind = *ed.pending_exit;
  ed.pending_exit.reset();
  raise_exit(kind);
}

// True while an exit is held back; an exit whose section has ended is
// raised here.
bool exit_held(EditorState& ed) {
  raise_held_exit(ed);
  return ed.pending_exit.has_value();
}

// Who looks at the inputs: a reader of an answer, or the output path, which
// swallows keys but must leave a paste alone.
enum class PollFor { Answer, Output };

// Keys kept for a text prompt while it echoes; beyond this many the rest
// waits where it is (in the console's queue or the line's buffer), so a
// caller's paste of any length costs no more memory than this.
constexpr std::size_t KEYS_AHEAD_LIMIT = 512;

KeyCode poll_inputs(EditorState& ed, PollFor purpose);

// Ctrl-S from either side: hold output until any key or PAUSE_SECONDS.
// A clock set back ends the pause too, rather than stretching it.
void pause_output(EditorState& ed) {
  if (!ed.offline) fossil_request(ed, fossil::BREAK_CHECK, BREAK_CHECK_HOLD);
  const std::int64_t began = now(ed);
  for (;;) {
    if (poll_inputs(ed, PollFor::Output) != NO_KEY || ed.pending_exit) break;
    const std::int64_t elapsed = now(ed) - began;
    if (elapsed >= PAUSE_SECONDS || elapsed < 0) break;
    ed.io.clock->idle();
  }
  if (!ed.offline && !ed.pending_exit) fossil_request(ed, fossil::BREAK_CHECK, BREAK_CHECK_ON);
}

// One character to the caller: as it stands, or in UTF-8 for a terminal
// that shows UTF-8, each CP437 character one character on the screen.
void transmit(EditorState& ed, unsigned char c) {
  if (ed.line_code_page == nullptr || c < 0x80) {
    fossil_request(ed, fossil::TRANSMIT, c);
    return;
  }
  std::string utf8;
  append_utf8(utf8, (*ed.line_code_page)[c - 0x80]);
  for (char byte : utf8) fossil_request(ed, fossil::TRANSMIT, static_cast<std::uint8_t>(byte));
}

void write_local(EditorState& ed, unsigned char c) {
  const char ch = static_cast<char>(c);
  ed.io.console->write(std::string_view(&ch, 1));
}

}  // namespace

void put_char(EditorState& ed, unsigned char c) {
  // Started at the end of a pause, or at the first failed room check.
  std::optional<std::int64_t> stall_began;
  while (!exit_held(ed)) {
    const KeyCode key = poll_inputs(ed, PollFor::Output);
    if (key == CTRL_S) {
      pause_output(ed);
      stall_began = now(ed);
    } else if (key != NO_KEY && ed.text_prompt_open) {
      // Typed faster than the echo: the prompt takes it next.  Anywhere
      // else a key typed while the editor writes is swallowed, so that
      // nothing runs on a screen the user has not seen.
      ed.keys_ahead.push_back(key);
    }
    if (ed.offline || ed.pending_exit) break;
    const std::uint16_t status = fossil_request(ed, fossil::STATUS);
    if (status & fossil::STATUS_ROOM) {
      transmit(ed, c);
      break;
    }
    if (!stall_began) stall_began = now(ed);
    if (now(ed) - *stall_began >= STALL_SECONDS) {
      abort_io(ed, ExitKind::UserTimedOut);
      break;  // only reached inside a critical section
    }
    ed.io.clock->idle();
  }
  write_local(ed, c);
}

void put_text(EditorState& ed, std::string_view text) {
  for (char ch : text) {
    if (ch == '\0') break;
    if (ch == '\n') put_char(ed, '\r');
    put_char(ed, static_cast<unsigned char>(ch));
  }
}

void put_newline(EditorState& ed) { put_text(ed, "\n"); }

void put_buffer(EditorState& ed) { put_text(ed, ed.text_buffer.view()); }

namespace {

// A pasted key goes to an open text prompt only.  The output path leaves
// it waiting (pasted text comes faster than any echo), and with no text
// prompt open the whole paste is thrown away: pasted text never runs a
// command.
bool take_local_key(EditorState& ed, PollFor purpose) {
  Console& console = *ed.io.console;
  if (!console.key_waiting()) return false;
  if (!console.next_key_pasted()) return true;
  if (purpose == PollFor::Output) return false;
  if (ed.text_prompt_open) {
    ed.key_pasted = true;
    return true;
  }
  console.drop_paste();
  return console.key_waiting() && !console.next_key_pasted();
}

// The caller's next key, from the bytes waiting now: all the bytes of one
// escape sequence are taken together, so that it is one key.  Only the low
// byte of a receive answer is the character, so a caller's byte never reads
// as an extended key of the local keyboard; a NUL from the caller is lost.
std::optional<KeyCode> take_caller_key(EditorState& ed, std::uint16_t status) {
  const std::int64_t ms = ed.io.clock->milliseconds();
  while (status & fossil::STATUS_INPUT) {
    const auto byte = static_cast<std::uint8_t>(fossil_request(ed, fossil::RECEIVE) & 0xFF);
    if (std::optional<KeyCode> key = ed.caller_keys.take(byte, ms)) return key;
    status = fossil_request(ed, fossil::STATUS);
  }
  return ed.caller_keys.expire(ms);
}

KeyCode poll_inputs(EditorState& ed, PollFor purpose) {
  // Once an exit is held back the line is gone for this section: no more
  // requests to it, and no key.
  if (exit_held(ed)) return NO_KEY;
  if (ed.io.console->hung_up()) {
    abort_io(ed, ExitKind::CarrierLost);
    return NO_KEY;
  }
  ed.key_pasted = false;
  if (purpose == PollFor::Answer && !ed.keys_ahead.empty()) {
    const KeyCode key = ed.keys_ahead.front();
    ed.keys_ahead.pop_front();
    // It came together with others, as in a paste.
    ed.key_pasted = true;
    return key;
  }
  // A prompt that has as many keys kept as it may hold takes no more now.
  const bool room = !ed.text_prompt_open || ed.keys_ahead.size() < KEYS_AHEAD_LIMIT;
  if (room && take_local_key(ed, purpose)) return read_console_key(ed);
  if (ed.offline) return NO_KEY;
  const std::uint16_t status = fossil_request(ed, fossil::STATUS);
  if (!(status & fossil::STATUS_CARRIER)) {
    abort_io(ed, ExitKind::CarrierLost);
    return NO_KEY;
  }
  if (!room && (status & fossil::STATUS_INPUT)) return NO_KEY;
  if (std::optional<KeyCode> key = take_caller_key(ed, status)) return *key;
  if (status & fossil::STATUS_INPUT) return NO_KEY;
  if (fossil_request(ed, fossil::BREAK_CHECK, BREAK_CHECK_ON) & 1)
    abort_io(ed, ExitKind::RemoteBreak);
  return NO_KEY;
}

}  // namespace

KeyCode poll_key(EditorState& ed) { return poll_inputs(ed, PollFor::Answer); }

void open_text_prompt(EditorState& ed) { ed.text_prompt_open = true; }

void close_text_prompt(EditorState& ed) {
  ed.text_prompt_open = false;
  ed.key_pasted = false;
  ed.keys_ahead.clear();
  ed.io.console->drop_paste();
}

// The console decodes the extended keys itself (0 and a scan code arrive as
// 256 + scan code), so one read is one key.
KeyCode read_console_key(EditorState& ed) { return ed.io.console->read_key(); }

namespace {
// Offline with a keyboard that can never deliver again (standard input has
// ended), waiting out the five minutes would only delay the same ending.
bool no_key_can_come(EditorState& ed) { return ed.offline && ed.io.console->input_ended(); }
}  // namespace

KeyCode wait_key(EditorState& ed) {
  KeyCode key = poll_key(ed);
  if (key != NO_KEY) return key;
  const std::int64_t began = now(ed);
  for (;;) {
    if (no_key_can_come(ed)) abort_io(ed, ExitKind::UserTimedOut);
    if (exit_held(ed)) return HELD_EXIT_KEY;
    ed.io.clock->idle();
    key = poll_key(ed);
    if (key != NO_KEY) return key;
    const std::int64_t elapsed = now(ed) - began;
    if (elapsed > IDLE_SECONDS || elapsed < 0) abort_io(ed, ExitKind::UserTimedOut);
  }
}

KeyCode fold_key(KeyCode key) {
  if (key > 0xFF) return key;
  return static_cast<unsigned char>(fold_upper(static_cast<char>(key)));
}

namespace {

// Keys that come within this many milliseconds of each other came together:
// a paste, or keys a slow link gathered up.  A person's keystrokes, even a
// held key's repeats, are further apart.  Checked every SETTLE_STEP_MS.
constexpr std::int64_t TOGETHER_MS = 10;
constexpr int SETTLE_STEP_MS = 2;

}  // namespace

bool drop_keys_together(EditorState& ed) {
  bool dropped = false;
  std::int64_t last = ed.io.clock->milliseconds();
  for (;;) {
    if (poll_key(ed) != NO_KEY) {
      dropped = true;
      last = ed.io.clock->milliseconds();
      continue;
    }
    if (exit_held(ed)) return dropped;
    ed.io.clock->sleep_ms(SETTLE_STEP_MS);
    if (ed.io.clock->milliseconds() - last > TOGETHER_MS) return dropped;
  }
}

KeyCode wait_command_key(EditorState& ed) {
  // A key with others close behind it came with them, and goes with them.
  for (;;) {
    const KeyCode key = wait_key(ed);
    if (ed.pending_exit || !drop_keys_together(ed)) return key;
  }
}

bool ask_yes_no(EditorState& ed) {
  for (;;) {
    const KeyCode key = fold_key(wait_command_key(ed));
    if (ed.pending_exit) return false;
    if (key == 'Y') return true;
    if (key == 'N') return false;
  }
}

void abort_io(EditorState& ed, ExitKind kind) {
  if (ed.critical_depth > 0) {
    if (!ed.pending_exit) {
      if (!ed.offline) fossil_request(ed, fossil::PURGE_OUTPUT);
      ed.pending_exit = kind;
    }
    return;
  }
  if (!ed.offline) fossil_request(ed, fossil::PURGE_OUTPUT);
  raise_exit(kind);
}

CriticalSection::CriticalSection(EditorState& ed) : ed_(ed) {
  if (ed_.critical_depth++ == 0) ed_.io.console->hold_exits(true);
}

CriticalSection::~CriticalSection() { leave(); }

void CriticalSection::leave() {
  if (!open_) return;
  open_ = false;
  if (--ed_.critical_depth == 0) ed_.io.console->hold_exits(false);
}

void CriticalSection::end() {
  leave();
  raise_held_exit(ed_);
}
