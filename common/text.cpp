// SPDX-License-Identifier: MIT
#include "common/text.h"

#include <algorithm>

namespace {

// Blanks and tabs, then an optional sign; returns where the digits start.
std::size_t skip_to_digits(std::string_view text, bool* negative) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  *negative = false;
  // At most one sign is taken: for "+-5" the index stops at the '-', so the readers find no digit
  // there and give 0.
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    *negative = text[i] == '-';
    ++i;
  }
  return i;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

long read_decimal(std::string_view text) {
  bool negative = false;
  long value = 0;
  // skip_to_digits runs once, in the loop's initialiser, so negative is already set when the
  // digits are read.
  for (std::size_t i = skip_to_digits(text, &negative); i < text.size() && is_digit(text[i]); ++i) {
    // Past twelve digits the value stands still while the loop still walks the rest: 1234567890123
    // gives 123456789012. The test comes before the multiplication, so the highest result is
    // 999999999999.
    if (value < 100000000000L) value = value * 10 + (text[i] - '0');
  }
  return negative ? -value : value;
}

std::uint16_t read_decimal_low16(std::string_view text) {
  bool negative = false;
  // Arithmetic modulo 65536 keeps exactly the low 16 bits.
  std::uint16_t value = 0;
  for (std::size_t i = skip_to_digits(text, &negative); i < text.size() && is_digit(text[i]); ++i) {
    // "65537" goes from 6553 to 65537, which the cast cuts to 1.
    value = static_cast<std::uint16_t>(value * 10u + static_cast<unsigned>(text[i] - '0'));
  }
  return negative ? static_cast<std::uint16_t>(0u - value) : value;
}

void append_terminal_safe(std::string& out, std::string_view text) {
  for (char c : text) out.push_back(is_control_byte(static_cast<unsigned char>(c)) ? '?' : c);
}

std::string terminal_safe(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  append_terminal_safe(out, text);
  return out;
}

std::string ascii_safe(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    // The cast matters where char is signed: a byte such as 0xE9 would be negative there and never
    // reach 0x80.
    if (static_cast<unsigned char>(c) >= 0x80 || is_control_byte(static_cast<unsigned char>(c)))
      c = '?';
  }
  return out;
}

bool all_digits(std::string_view text) {
  // all_of is true for an empty range, so the empty text has to be turned away first.
  return !text.empty() && std::all_of(text.begin(), text.end(), is_digit);
}
