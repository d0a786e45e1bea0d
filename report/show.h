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

// "$12.34", "-$0.50".
std::string amount(long cents);

// The display name of a level, or the number for a value that is none.
std::string level_label(int privilege);
