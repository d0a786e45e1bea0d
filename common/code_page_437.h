// SPDX-License-Identifier: MIT
// The DOS code page of the user file's texts against Unicode: the BBS
// writes CP437, a Linux terminal, a spreadsheet or a JSON tool speaks UTF-8.
#pragma once

#include <array>
#include <string>
#include <string_view>

// The Unicode character of each byte 128 to 255 of CP437.  The lower half
// is ASCII and needs no table.
using CodePageHalf = std::array<char32_t, 128>;

// Built once through iconv; nullptr when the C library does not know CP437.
const CodePageHalf* cp437_upper_half();

void append_utf8(std::string& out, char32_t c);

// CP437 bytes as UTF-8.  Without a CP437 table the upper half is shown as
// U+FFFD rather than passed on as bytes that are not UTF-8.
std::string cp437_to_utf8(std::string_view cp437);
void append_cp437_as_utf8(std::string& out, std::string_view cp437);
// The same, written at out, which has room for three bytes per character;
// returns the end of what was written.
char* write_cp437_as_utf8(char* out, std::string_view cp437);

enum class Utf8ToCp437 { Done, NotUtf8, NotInCp437 };
// UTF-8 back to CP437 bytes.  NotInCp437 names the first character that
// the code page cannot hold in *bad (as U+XXXX).
Utf8ToCp437 utf8_to_cp437(std::string_view utf8, std::string* out, std::string* bad);

// How many characters a UTF-8 text shows (code points), for aligning columns.
std::size_t utf8_length(std::string_view utf8);

// Whether the locale of the environment (LC_ALL, LC_CTYPE, LANG) uses UTF-8,
// so that a terminal wants the code page shown as Unicode.  The program's
// own locale is left as it was.
bool locale_uses_utf8();
