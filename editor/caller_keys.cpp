// SPDX-License-Identifier: MIT
#include "editor/caller_keys.h"

std::optional<KeyCode> CallerKeys::take(std::uint8_t byte, std::int64_t ms) {
  last_byte_ms_ = ms;
  KeyCode key = NO_KEY;
  // A paste marker is no key: a caller's paste is told by its timing.
  if (decoder_.feed(byte, &key) != DecodeStatus::Complete) return std::nullopt;
  return key;
}

std::optional<KeyCode> CallerKeys::expire(std::int64_t ms) {
  if (!decoder_.pending() || ms - last_byte_ms_ < ESC_TIMEOUT_MS) return std::nullopt;
  KeyCode key = NO_KEY;
  if (decoder_.expire(&key) != DecodeStatus::Complete) return std::nullopt;
  return key;
}
