// SPDX-License-Identifier: MIT
#include "common/money.h"

#include <cstdio>
#include <cstdlib>

std::string money_text(std::int16_t cents) {
  const int amount = cents;
  const int magnitude = std::abs(amount);
  char text[16];
  std::snprintf(text, sizeof text, "$%s%d.%.2d", amount < 0 ? "-" : "", magnitude / 100, magnitude % 100);
  return text;
}
