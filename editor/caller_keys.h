// SPDX-License-Identifier: MIT
// The caller's bytes as keys.  A terminal sends its cursor and editing keys
// as escape sequences; they are decoded with the console's own table, so a
// caller's Home, End, Delete or Insert is the console's, and a sequence the
// table does not know is dropped whole rather than typed.  A UTF-8 terminal
// types its characters as their CP437 byte (or not at all where CP437 has
// none).  A lone ESC counts as the ESC key once ESC_TIMEOUT_MS have passed
// without the rest of a sequence.
#pragma once

#include <cstdint>
#include <optional>

#include "editor/platform/key_decoder.h"

class CallerKeys {
 public:
  // With a table, bytes 128 to 255 are read as UTF-8; without, as CP437.
  void set_utf8_input(const CodePageHalf* upper_half) { decoder_.set_utf8_input(upper_half); }

  // One byte of the caller's, arriving at `ms`: the key it completes.
  std::optional<KeyCode> take(std::uint8_t byte, std::int64_t ms);
  // Nothing more came: a lone ESC that has waited long enough, as ESC.
  std::optional<KeyCode> expire(std::int64_t ms);
  void reset() { decoder_.reset(); }

 private:
  KeyDecoder decoder_;
  std::int64_t last_byte_ms_ = 0;
};
