// SPDX-License-Identifier: MIT
// line_input under random key streams, from the local keyboard or from a
// caller: it ends (ENTER, ESC ESC, or the time-out when the keys run
// out), never writes past the room it was given, and what it accepts is a
// terminated line of allowed characters.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "editor/line_input.h"
#include "tests/fuzz/fuzz_input.h"
#include "tests/support/fake_platform.h"

namespace {

const char* const ALLOWED_SETS[] = {nullptr, "0123456789-", "TDNPEASHtdnpeash", "YN"};

bool allowed_char(const char* allowed, char c) {
  if (allowed == nullptr) return c >= 32 && c <= 126;
  return std::strchr(allowed, c) != nullptr && c != '\0';
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  const int room = 1 + data[0] % 40;
  const char* allowed = ALLOWED_SETS[data[1] % 4];
  const bool online = data[1] & 0x80;
  const std::size_t initial = data[2] % static_cast<std::size_t>(room);
  data += 3;
  size -= 3;

  // The value being edited comes back with Ctrl-R, so it holds only
  // characters the line would accept.
  std::vector<char> dest(static_cast<std::size_t>(room) + 1, '\x7E');
  const char* fill = allowed ? allowed : "Opus";
  for (std::size_t i = 0; i < initial; ++i) dest[i] = fill[i % std::strlen(fill)];
  dest[initial] = '\0';
  const char guard = dest[static_cast<std::size_t>(room)] = '\x5A';

  FakeEditor f;
  f.console.ended = true;
  f.clock.idle_step = 1000;  // time-outs at once
  f.ed.offline = !online;
  for (int key : keys_of(data, size)) {
    if (online) {
      f.line.input.push_back(static_cast<std::uint8_t>(key));
    } else {
      f.console.keys.push_back(static_cast<KeyCode>(key));
    }
  }
  std::optional<LineEnd> result;  // none: left by a non-local exit
  try {
    result = line_input(f.ed, room, dest.data(), allowed);
  } catch (const CarrierLost&) {
  } catch (const UserTimedOut&) {
  } catch (const RemoteBreak&) {
  }
  if (dest[static_cast<std::size_t>(room)] != guard) __builtin_trap();
  if (result == LineEnd::Entered) {
    std::size_t length = std::strlen(dest.data());
    if (length == 0 || length >= static_cast<std::size_t>(room)) __builtin_trap();
    for (std::size_t i = 0; i < length; ++i) {
      if (!allowed_char(allowed, dest[i])) __builtin_trap();
    }
  } else if (result && result != LineEnd::NothingEntered) {
    __builtin_trap();
  }
  return 0;
}
