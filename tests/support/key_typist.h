// SPDX-License-Identifier: MIT
// Keys for the editor under test, typed the way an operator types them:
// one at a time, each when the editor sits waiting for a key.  Keys typed
// ahead would be swallowed while the editor writes.
#pragma once

#include <cstdint>
#include <deque>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "editor/editor.h"
#include "tests/support/fake_platform.h"

using Keys = std::vector<KeyCode>;

// A key stream written as text pieces and extended keys:
// key_stream({"Bob", KEY_LEFT, "\r"}).
struct KeyPiece {
  KeyPiece(const char* text) : KeyPiece(std::string_view(text)) {}
  KeyPiece(const std::string& text) : KeyPiece(std::string_view(text)) {}
  KeyPiece(std::string_view text) {
    for (unsigned char c : text) keys.push_back(c);
  }
  KeyPiece(KeyCode key) : keys{key} {}
  Keys keys;
};

inline Keys key_stream(std::initializer_list<KeyPiece> pieces) {
  Keys all;
  for (const KeyPiece& p : pieces) all.insert(all.end(), p.keys.begin(), p.keys.end());
  return all;
}

inline Keys operator+(Keys a, const Keys& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

enum class TypedAt { Console, Line };
// What happens once the keys are used up: the console says no key can come
// any more (a question then times out), or everything just keeps waiting.
enum class AfterKeys { InputEnds, KeepWaiting };

struct Typing {
  TypedAt where = TypedAt::Console;
  AfterKeys after = AfterKeys::InputEnds;
};

// Replaces the fake clock's idle hook with the typist.
inline void type_when_waiting(FakeEditor& fake, const Keys& keys, Typing how = {}) {
  if (how.after == AfterKeys::InputEnds) fake.console.ended = false;
  fake.clock.on_idle =
      [&fake, how, script = std::deque<KeyCode>(keys.begin(), keys.end())](FakeClock&) mutable {
        if (script.empty()) {
          if (how.after == AfterKeys::InputEnds) fake.console.ended = true;
          return;
        }
        if (how.where == TypedAt::Line) {
          fake.line.input.push_back(static_cast<std::uint8_t>(script.front()));
        } else {
          fake.console.keys.push_back(script.front());
        }
        script.pop_front();
      };
}

inline void type_when_waiting(FakeEditor& fake, std::string_view text, Typing how = {}) {
  type_when_waiting(fake, key_stream({text}), how);
}

// Each piece is typed all at once, as a paste or a fast link delivers it,
// one piece each time the editor waits.
inline void type_pieces_when_waiting(FakeEditor& fake, std::vector<std::string> pieces,
                                     Typing how = {}) {
  if (how.after == AfterKeys::InputEnds) fake.console.ended = false;
  fake.clock.on_idle = [&fake, how, script = std::deque<std::string>(pieces.begin(), pieces.end())](
                           FakeClock&) mutable {
    if (script.empty()) {
      if (how.after == AfterKeys::InputEnds) fake.console.ended = true;
      return;
    }
    if (how.where == TypedAt::Line)
      fake.line.type(script.front());
    else
      fake.console.type(script.front());
    script.pop_front();
  };
}

// Types the keys at the console and runs the main loop; false when the keys
// ran out before the operator quit.
inline bool run_typed(FakeEditor& fake, const Keys& keys) {
  type_when_waiting(fake, keys);
  try {
    main_loop(fake.ed);
  } catch (const UserTimedOut&) {
    return false;
  }
  return true;
}

inline bool run_typed(FakeEditor& fake, std::string_view text) {
  return run_typed(fake, key_stream({text}));
}
