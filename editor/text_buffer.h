// SPDX-License-Identifier: MIT
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

// The shared formatting buffer: a caller formats a line into it and sends it
// with put_buffer; cursor_to formats its escape sequence into it too, so a
// cursor_to destroys what it held.  Short numeric entries use it as their
// line_input destination.
struct TextBuffer {
  static constexpr std::size_t SIZE = 150;  // 149 characters and a NUL
  std::array<char, SIZE> data{};

  void format(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
  void set(std::string_view text);
  void clear() { data[0] = '\0'; }
  char* c_str() { return data.data(); }
  const char* c_str() const { return data.data(); }
  std::string_view view() const;
};
