// SPDX-License-Identifier: MIT
// Test stand-ins for the editor's platform: a console, a FOSSIL line and a
// clock that the test drives by hand.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "editor/editor_state.h"

class FakeConsole : public Console {
 public:
  // A key in keys with this bit came in a bracketed paste.
  static constexpr KeyCode PASTED = 0x8000;

  std::deque<KeyCode> keys;  // what the local keyboard will deliver
  std::string output;        // every byte written to the screen
  bool ended = false;        // no key can come once keys is empty
  int suspended = 0, resumed = 0;
  WindowSize size;         // the window, as the terminal reports it
  bool resized = false;    // answered once by window_resized()
  bool alternate = false;  // on the alternate screen
  int pastes_dropped = 0;

  void type(std::string_view text) {
    for (unsigned char c : text) keys.push_back(c);
  }
  void paste(std::string_view text) {
    for (unsigned char c : text) keys.push_back(static_cast<KeyCode>(c | PASTED));
  }
  bool key_waiting() override { return !keys.empty(); }
  KeyCode read_key() override {
    KeyCode k = keys.front();
    keys.pop_front();
    return static_cast<KeyCode>(k & ~PASTED);
  }
  bool next_key_pasted() override { return !keys.empty() && (keys.front() & PASTED); }
  void drop_paste() override {
    ++pastes_dropped;
    std::erase_if(keys, [](KeyCode k) { return (k & PASTED) != 0; });
  }
  WindowSize window_size() override { return size; }
  bool window_resized() override { return std::exchange(resized, false); }
  void use_alternate_screen(bool on) override { alternate = on; }
  void write(std::string_view bytes) override { output.append(bytes); }
  bool input_ended() override { return ended && keys.empty(); }
  void suspend() override { ++suspended; }
  void resume() override { ++resumed; }
};

// A FOSSIL driver with a caller behind it.  Every call is logged.
class FakeFossil : public FossilDriver {
 public:
  struct Call {
    std::uint8_t function, argument;
    std::int16_t port;
  };
  std::vector<Call> calls;
  std::deque<std::uint8_t> input;  // what the caller has typed
  std::string sent;                // what reached the caller
  bool carrier = true;
  bool room = true;
  bool present = true;
  bool break_received = false;  // answered once by the next 10h, then cleared
  bool transmitter_held = false;
  std::optional<WindowSize> caller_window;  // what the line says of the caller's window
  CharacterSet caller_character_set = CharacterSet::Cp437;
  bool caller_terminal_known = true;  // a telnet client has answered the opening
  // Called before each request is answered, so a test can change the line
  // at a chosen moment (drop carrier after n characters, and so on).
  std::function<void(FakeFossil&, std::uint8_t function)> on_call;

  std::uint16_t fossil_call(std::uint8_t function, std::uint8_t argument,
                            std::int16_t port) override {
    calls.push_back({function, argument, port});
    if (on_call) on_call(*this, function);
    switch (function) {
      case fossil::TRANSMIT:
        sent.push_back(static_cast<char>(argument));
        return 0;
      case fossil::RECEIVE: {
        if (input.empty()) return 0;
        std::uint8_t c = input.front();
        input.pop_front();
        return c;
      }
      case fossil::STATUS:
        return static_cast<std::uint16_t>((carrier ? fossil::STATUS_CARRIER : 0) |
                                          (!input.empty() ? fossil::STATUS_INPUT : 0) |
                                          (room ? fossil::STATUS_ROOM : 0) | 0x0008);
      case fossil::INITIALIZE:
        return present ? fossil::SIGNATURE : 0;
      case fossil::PURGE_OUTPUT:
      case fossil::PURGE_INPUT:
        return 0;
      case fossil::BREAK_CHECK: {
        transmitter_held = (argument & 2) != 0;
        bool b = break_received;
        break_received = false;
        return b ? 1 : 0;
      }
      default:
        return 0xFFFF;
    }
  }
  void type(std::string_view text) {
    for (unsigned char c : text) input.push_back(c);
  }
  std::optional<WindowSize> window_size() override { return caller_window; }
  CharacterSet character_set() override { return caller_character_set; }
  bool terminal_known() override { return caller_terminal_known; }
  int count(std::uint8_t function) const {
    int n = 0;
    for (const Call& c : calls) n += c.function == function;
    return n;
  }
};

// Time moves only when the code under test idles (or the test says so).
class FakeClock : public Clock {
 public:
  std::int64_t seconds = 1000000;
  std::int64_t idle_step = 1;  // seconds that pass per idle()
  long idles = 0;
  std::function<void(FakeClock&)> on_idle;

  std::int64_t now() override { return seconds; }
  void idle() override {
    ++idles;
    seconds += idle_step;
    if (on_idle) on_idle(*this);
  }
  // The short waits of key timing pass without the typist: keys that a
  // test hands over one idle apart never come together.
  std::int64_t milliseconds_slept = 0;
  std::int64_t milliseconds() override { return seconds * 1000 + milliseconds_slept; }
  void sleep_ms(int ms) override { milliseconds_slept += ms; }
};

class FakeShell : public Shell {
 public:
  std::vector<std::string> commands;
  std::function<int(const std::string&)> action;
  int run(const std::string& command_line) override {
    commands.push_back(command_line);
    return action ? action(command_line) : 0;
  }
};

// An editor state wired to fresh fakes.
struct FakeEditor {
  FakeConsole console;
  FakeFossil line;
  FakeClock clock;
  FakeShell shell;
  EditorState ed;
  FakeEditor() { ed.io = Platform{&console, &line, &clock, &shell}; }
};
