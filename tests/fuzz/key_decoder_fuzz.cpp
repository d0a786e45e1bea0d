// SPDX-License-Identifier: MIT
// The console's key decoder under random terminal bytes, with and without
// UTF-8 input: every key it completes is a character (NUL included, which
// the console drops) or an extended key, and once a pause has expired
// nothing is left pending.
#include <cstddef>
#include <cstdint>

#include "editor/platform/key_decoder.h"

namespace {

void check(DecodeStatus status, KeyCode key) {
  if (status == DecodeStatus::Complete && key > 511) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  KeyDecoder decoder;
  if (data[0] & 1) decoder.set_utf8_input(cp437_upper_half());
  // 0xFE stands for a pause long enough for a lone ESC to count.
  const bool pauses = data[0] & 2;
  for (std::size_t i = 1; i < size; ++i) {
    KeyCode key = 0;
    if (pauses && data[i] == 0xFE) {
      check(decoder.expire(&key), key);
      if (decoder.pending()) __builtin_trap();
      continue;
    }
    check(decoder.feed(data[i], &key), key);
  }
  KeyCode key = 0;
  check(decoder.expire(&key), key);
  if (decoder.pending()) __builtin_trap();
  return 0;
}
