// SPDX-License-Identifier: MIT
#include "common/version.h"

// SUITE_PACKAGE and SUITE_VERSION come from the build (common/CMakeLists.txt)
// for this file alone, so that a new version recompiles nothing else.
std::string version_line(std::string_view program) {
  return std::string(program) + " (" SUITE_PACKAGE ") " SUITE_VERSION;
}
