// SPDX-License-Identifier: MIT
// Turns the bytes a Linux terminal sends for a key into the KeyCode that a
// DOS keyboard would have reported, one byte at a time, so that it can be
// tested without a terminal.
#pragma once

#include <cstdint>
#include <string>

#include "common/code_page_437.h"
#include "editor/platform/console.h"

enum class DecodeStatus {
  Complete,    // a key is ready
  Partial,     // more bytes are needed
  NotAKey,     // the bytes so far were swallowed
  PasteBegin,  // the terminal starts a bracketed paste: the keys up to PasteEnd were pasted
  PasteEnd,
};

// How long a lone ESC waits for the rest of a sequence before it counts as
// the ESC key.
inline constexpr int ESC_TIMEOUT_MS = 50;

class KeyDecoder {
 public:
  // With a table, characters typed on a UTF-8 terminal come back as their
  // CP437 byte (or are dropped when CP437 has none); without, bytes 128 to
  // 255 are keys as they stand.
  void set_utf8_input(const CodePageHalf* upper_half) { code_page_ = upper_half; }

  DecodeStatus feed(unsigned char byte, KeyCode* key);
  // Nothing followed within ESC_TIMEOUT_MS: a lone ESC is the ESC key, any
  // other unfinished sequence is dropped.
  DecodeStatus expire(KeyCode* key);
  bool pending() const { return !sequence_.empty() || utf8_needed_ > 0; }
  void reset();

 private:
  DecodeStatus start(unsigned char byte, KeyCode* key);
  DecodeStatus continue_escape(unsigned char byte, KeyCode* key);
  DecodeStatus continue_utf8(unsigned char byte, KeyCode* key);
  DecodeStatus start_utf8(unsigned char byte);

  const CodePageHalf* code_page_ = nullptr;
  // The escape sequence so far; once it can no longer be in the table only
  // the introducer is kept and unknown_ is set, and the rest is swallowed up
  // to its final byte.
  std::string sequence_;
  bool unknown_ = false;
  int utf8_needed_ = 0;
  int utf8_length_ = 0;
  char32_t utf8_value_ = 0;
};
