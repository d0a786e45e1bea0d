// SPDX-License-Identifier: MIT
#include "common/money.h"

#include <charconv>

// Put together by hand: a listing of a whole board writes two for every user.
std::string money_text(std::int16_t cents) {
  const int amount = cents;
  const int magnitude = amount < 0 ? -amount : amount;
  char text[16] = {'$', '-'};
  char* out = std::to_chars(text + (amount < 0 ? 2 : 1), text + sizeof text, magnitude / 100).ptr;
  *out++ = '.';
  *out++ = static_cast<char>('0' + magnitude % 100 / 10);
  *out++ = static_cast<char>('0' + magnitude % 10);
  return std::string(text, out);
}
