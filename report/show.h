// SPDX-License-Identifier: MIT
// How the reports show the values of a record on a terminal.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// A CP437 text as UTF-8, with control characters shown as '?' so that no
// byte of the file can steer the terminal.
std::string shown_text(std::string_view cp437);

// Pads with blanks to width characters (not bytes); longer texts stay whole.
std::string pad_right(const std::string& utf8, std::size_t width);
std::string pad_left(const std::string& utf8, std::size_t width);

// The same, appended to out: text then blanks, or blanks then text.
void append_padded_right(std::string& out, std::string_view utf8, std::size_t width);
void append_padded_left(std::string& out, std::string_view utf8, std::size_t width);
void append_number(std::string& out, long value, std::size_t width);
// A CP437 text as shown_text gives it, appended.
void append_shown_text(std::string& out, std::string_view cp437);
