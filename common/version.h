// SPDX-License-Identifier: MIT
// The version of the suite, which every program tells on --version.  The
// banners keep each program's own historical version; this one is the
// release the program came with.
#pragma once

#include <string>
#include <string_view>

// One line, without its line end: "RAV_NIX (userbbs-tools) 1.2.0".
std::string version_line(std::string_view program);
