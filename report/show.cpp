// SPDX-License-Identifier: MIT
#include "report/show.h"

#include <charconv>

#include "common/code_page_437.h"
#include "common/text.h"

// Turns CP437 text and numbers into terminal text and pads it into columns. The append functions
// add to a caller's string, so a line can be built without a temporary per cell; shown_text wraps
// the first of them. Widths count characters, so text must be converted to UTF-8 before it is
// padded.
void append_shown_text(std::string& out, std::string_view cp437) {
  const CodePageHalf* half = cp437_upper_half();
  for (char ch : cp437) {
    unsigned char b = static_cast<unsigned char>(ch);
    // Tested before the ASCII branch, which would pass a control byte through as it is.
    if (is_control_byte(b))
      out.push_back('?');
    else if (b < 0x80)
      out.push_back(ch);
    else
      append_utf8(out, half ? (*half)[b - 0x80] : char32_t{0xFFFD});
  }
}

std::string shown_text(std::string_view cp437) {
  std::string out;
  append_shown_text(out, cp437);
  return out;
}

void append_padded_right(std::string& out, std::string_view utf8, std::size_t width) {
  out.append(utf8);
  std::size_t n = utf8_length(utf8);
  if (n < width) out.append(width - n, ' ');
}

void append_padded_left(std::string& out, std::string_view utf8, std::size_t width) {
  std::size_t n = utf8_length(utf8);
  if (n < width) out.append(width - n, ' ');
  out.append(utf8);
}

void append_number(std::string& out, long value, std::size_t width) {
  char digits[24];
  // 24 characters hold any 64-bit long with its sign (20 at most), so ec needs no check.
  auto [end, ec] = std::to_chars(digits, digits + sizeof digits, value);
  std::size_t n = static_cast<std::size_t>(end - digits);
  if (n < width) out.append(width - n, ' ');
  out.append(digits, n);
}

std::string pad_right(const std::string& utf8, std::size_t width) {
  std::size_t n = utf8_length(utf8);
  return n >= width ? utf8 : utf8 + std::string(width - n, ' ');
}

std::string pad_left(const std::string& utf8, std::size_t width) {
  std::size_t n = utf8_length(utf8);
  return n >= width ? utf8 : std::string(width - n, ' ') + utf8;
}
