// SPDX-License-Identifier: MIT
#include "editor/text_buffer.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "common/text.h"

void TextBuffer::format(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  // vsnprintf never writes past SIZE and always terminates, so an over-long
  // line is cut at 149 characters.
  const int n = std::vsnprintf(data.data(), data.size(), fmt, args);
  va_end(args);
  if (n < 0) data[0] = '\0';
}

void TextBuffer::set(std::string_view text) {
  const std::size_t n = text.size() < SIZE - 1 ? text.size() : SIZE - 1;
  std::memcpy(data.data(), text.data(), n);
  data[n] = '\0';
}

std::string_view TextBuffer::view() const { return up_to_nul(std::string_view(data.data(), SIZE)); }
