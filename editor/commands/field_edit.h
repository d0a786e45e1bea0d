// SPDX-License-Identifier: MIT
// Conversions of typed field values.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// A letter that starts the text or follows a non-letter becomes upper case,
// a letter that follows a letter lower case; nothing else changes.  Works in
// place and returns the text.
std::string& capitalize_words(std::string& text);

// Dollars and cents as typed ("12", "12.5", ".5") to cents, 0 to 32767.
// Digits after the second decimal place are dropped, not rounded; a second
// point changes nothing.
std::int16_t parse_money(std::string_view text);
