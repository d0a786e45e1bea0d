// The DOS code page on a Linux terminal: what the editor sends is CP437,
// what a UTF-8 terminal shows (and types) is Unicode.
#pragma once

#include <array>
#include <string>

// The Unicode character of each byte 128 to 255 of CP437.  The lower half
// is ASCII and needs no table.
using CodePageHalf = std::array<char32_t, 128>;

// Built once through iconv; nullptr when the C library does not know CP437,
// and the bytes then pass unchanged.
const CodePageHalf* cp437_upper_half();

// Whether the locale of the environment (LC_ALL, LC_CTYPE, LANG) uses UTF-8.
// The program's own locale is left as it was.
bool locale_uses_utf8();

void append_utf8(std::string& out, char32_t c);
