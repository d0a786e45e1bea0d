// SPDX-License-Identifier: MIT
// The small text helpers that every program uses: ASCII case folding, the
// decimal readers of command lines, entries and dates, the characters of a
// text up to its NUL, and text made safe to show on a terminal.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Only a to z are folded, as the programs always did: the locale must not
// decide whether a CP437 byte is a letter.
inline char fold_upper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}
inline std::string fold_upper(std::string text) {
  for (char& c : text) c = fold_upper(c);
  return text;
}
inline char fold_lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}
inline std::string fold_lower(std::string text) {
  for (char& c : text) c = fold_lower(c);
  return text;
}

// A decimal integer read like C's atoi: leading blanks and tabs, an optional
// sign, digits up to the first non-digit; no digits gives 0.  Saturates
// rather than overflowing on absurdly long digit runs.
long read_decimal(std::string_view text);
// The same number reduced to its low 16 bits, taken as unsigned, exactly
// however long the digit run is: "-1" gives 65535, "-5" 65531.
std::uint16_t read_decimal_low16(std::string_view text);

// One or more decimal digits and nothing else.
bool all_digits(std::string_view text);

// The characters of a text before its first NUL; all of it when it holds
// none.  The texts of the record end so (common/user_record.h).
inline std::string_view up_to_nul(std::string_view text) { return text.substr(0, text.find('\0')); }

// A byte that steers a terminal rather than shows: the C0 controls and DEL.
constexpr bool is_control_byte(unsigned char byte) { return byte < 0x20 || byte == 0x7F; }

// Text from a file or from another account on its way to a terminal: each
// control byte shown as '?', so that no escape sequence or line end in it
// reaches the terminal; every other byte as it is.
void append_terminal_safe(std::string& out, std::string_view text);
std::string terminal_safe(std::string_view text);
// The same for text whose encoding is unknown (a name another account gave
// its process): printable ASCII only, every other byte shown as '?'.
std::string ascii_safe(std::string_view text);
