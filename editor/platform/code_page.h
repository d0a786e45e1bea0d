// SPDX-License-Identifier: MIT
// The DOS code page on a Linux terminal: what the editor sends is CP437,
// what a UTF-8 terminal shows (and types) is Unicode.  The table itself is
// shared with the other programs (common/code_page_437.h).
#pragma once

#include <string>

#include "common/code_page_437.h"

// Whether the locale of the environment (LC_ALL, LC_CTYPE, LANG) uses UTF-8.
// The program's own locale is left as it was.
bool locale_uses_utf8();
