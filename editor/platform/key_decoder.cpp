// SPDX-License-Identifier: MIT
#include "editor/platform/key_decoder.h"

#include <array>
#include <string_view>

namespace {

constexpr unsigned char ESC = 27;

// The two paste markers share the table with the keys; these values are no
// KeyCode and never leave the decoder.
constexpr KeyCode PASTE_BEGIN_MARK = 0xFFFE;
constexpr KeyCode PASTE_END_MARK = 0xFFFF;

struct KeySequence {
  std::string_view bytes;
  KeyCode key;
};

// Every escape sequence that is a key of the DOS keyboard, in the xterm, VT
// and Linux-console forms.
constexpr auto KEY_SEQUENCES = std::to_array<KeySequence>({
    // Cursor keys, normal and application mode.
    {"\033[A", KEY_UP},
    {"\033[B", KEY_DOWN},
    {"\033[C", KEY_RIGHT},
    {"\033[D", KEY_LEFT},
    {"\033[H", KEY_HOME},
    {"\033[F", KEY_END},
    // ESC [ K, which the editor's line input has always taken for End.
    {"\033[K", KEY_END},
    {"\033OA", KEY_UP},
    {"\033OB", KEY_DOWN},
    {"\033OC", KEY_RIGHT},
    {"\033OD", KEY_LEFT},
    {"\033OH", KEY_HOME},
    {"\033OF", KEY_END},
    // The editing keypad; 7~ and 8~ are Home and End of rxvt.
    {"\033[1~", KEY_HOME},
    {"\033[2~", KEY_INSERT},
    {"\033[3~", KEY_DELETE},
    {"\033[4~", KEY_END},
    {"\033[5~", KEY_PGUP},
    {"\033[6~", KEY_PGDN},
    {"\033[7~", KEY_HOME},
    {"\033[8~", KEY_END},
    // Function keys: VT100 PF1-PF4, the VT220 numbering, the Linux console.
    {"\033OP", KEY_F1},
    {"\033OQ", KEY_F1 + 1},
    {"\033OR", KEY_F1 + 2},
    {"\033OS", KEY_F1 + 3},
    {"\033[11~", KEY_F1},
    {"\033[12~", KEY_F1 + 1},
    {"\033[13~", KEY_F1 + 2},
    {"\033[14~", KEY_F1 + 3},
    {"\033[15~", KEY_F1 + 4},
    {"\033[17~", KEY_F1 + 5},
    {"\033[18~", KEY_F1 + 6},
    {"\033[19~", KEY_F1 + 7},
    {"\033[20~", KEY_F1 + 8},
    {"\033[21~", KEY_F10},
    {"\033[[A", KEY_F1},
    {"\033[[B", KEY_F1 + 1},
    {"\033[[C", KEY_F1 + 2},
    {"\033[[D", KEY_F1 + 3},
    {"\033[[E", KEY_F1 + 4},
    // Bracketed paste.
    {"\033[200~", PASTE_BEGIN_MARK},
    {"\033[201~", PASTE_END_MARK},
});

DecodeStatus found(KeyCode table_key, KeyCode* key) {
  if (table_key == PASTE_BEGIN_MARK) return DecodeStatus::PasteBegin;
  if (table_key == PASTE_END_MARK) return DecodeStatus::PasteEnd;
  *key = table_key;
  return DecodeStatus::Complete;
}

bool is_control(unsigned char byte) { return byte < 0x20 || byte >= 0x7F; }

}  // namespace

void KeyDecoder::reset() {
  sequence_.clear();
  unknown_ = false;
  utf8_needed_ = 0;
}

DecodeStatus KeyDecoder::feed(unsigned char byte, KeyCode* key) {
  if (utf8_needed_ > 0) return continue_utf8(byte, key);
  if (!sequence_.empty()) return continue_escape(byte, key);
  return start(byte, key);
}

DecodeStatus KeyDecoder::start(unsigned char byte, KeyCode* key) {
  if (byte == ESC) {
    sequence_.assign(1, static_cast<char>(ESC));
    return DecodeStatus::Partial;
  }
  if (byte >= 0x80 && code_page_ != nullptr) return start_utf8(byte);
  *key = byte;
  return DecodeStatus::Complete;
}

DecodeStatus KeyDecoder::continue_escape(unsigned char byte, KeyCode* key) {
  if (sequence_.size() == 1) {
    if (byte == '[' || byte == 'O') {
      sequence_.push_back(static_cast<char>(byte));
      return DecodeStatus::Partial;
    }
    if (byte == ESC) {
      // ESC twice: the first one was the key; the second may start a sequence.
      *key = ESC;
      return DecodeStatus::Complete;
    }
    sequence_.clear();
    // Alt with a printable key; there is no DOS key for it, and the letter
    // must not run a command.
    if (!is_control(byte)) return DecodeStatus::NotAKey;
    return start(byte, key);
  }

  // No key is made of control bytes: one ends the sequence unfinished, and
  // counts for itself.
  if (is_control(byte)) {
    reset();
    return start(byte, key);
  }

  if (!unknown_) {
    sequence_.push_back(static_cast<char>(byte));
    bool prefix = false;
    for (const KeySequence& s : KEY_SEQUENCES) {
      if (s.bytes == sequence_) {
        reset();
        return found(s.key, key);
      }
      if (s.bytes.starts_with(sequence_)) prefix = true;
    }
    if (prefix) return DecodeStatus::Partial;
    unknown_ = true;
    // After ESC [ [ the Linux console sends exactly one more byte.
    if (sequence_.size() == 4 && sequence_[2] == '[') {
      reset();
      return DecodeStatus::NotAKey;
    }
    sequence_.resize(2);
  }

  // ESC [ and ESC O are followed by parameter and intermediate bytes
  // (0x20-0x3F) and end with one final byte (0x40-0x7E).
  if (byte >= 0x40) {
    reset();
    return DecodeStatus::NotAKey;
  }
  return DecodeStatus::Partial;
}

DecodeStatus KeyDecoder::start_utf8(unsigned char byte) {
  if (byte >= 0xC2 && byte <= 0xDF) {
    utf8_needed_ = 1;
    utf8_value_ = byte & 0x1F;
  } else if (byte >= 0xE0 && byte <= 0xEF) {
    utf8_needed_ = 2;
    utf8_value_ = byte & 0x0F;
  } else if (byte >= 0xF0 && byte <= 0xF4) {
    utf8_needed_ = 3;
    utf8_value_ = byte & 0x07;
  } else {
    return DecodeStatus::NotAKey;  // a stray continuation byte or no UTF-8 at all
  }
  utf8_length_ = utf8_needed_ + 1;
  return DecodeStatus::Partial;
}

DecodeStatus KeyDecoder::continue_utf8(unsigned char byte, KeyCode* key) {
  if ((byte & 0xC0) != 0x80) {
    utf8_needed_ = 0;
    return feed(byte, key);
  }
  utf8_value_ = (utf8_value_ << 6) | (byte & 0x3F);
  if (--utf8_needed_ > 0) return DecodeStatus::Partial;
  // Overlong forms are no character at all.
  static constexpr char32_t SMALLEST[5] = {0, 0, 0x80, 0x800, 0x10000};
  if (utf8_value_ < SMALLEST[utf8_length_]) return DecodeStatus::NotAKey;
  for (int i = 0; i < 128; ++i) {
    if ((*code_page_)[i] == utf8_value_) {
      *key = static_cast<KeyCode>(128 + i);
      return DecodeStatus::Complete;
    }
  }
  return DecodeStatus::NotAKey;
}

DecodeStatus KeyDecoder::expire(KeyCode* key) {
  bool lone_esc = utf8_needed_ == 0 && sequence_.size() == 1;
  reset();
  if (!lone_esc) return DecodeStatus::NotAKey;
  *key = ESC;
  return DecodeStatus::Complete;
}
