// SPDX-License-Identifier: MIT
// What the batch programs share in reading their command lines.
#pragma once

#include <string>
#include <vector>

// What the first argument asks for before anything else happens.  Someone
// who only wants to read the help (--help, -?, /?) must never set off a run.
enum class FirstArgument { Run, Help, Version };
FirstArgument classify_first_argument(const std::vector<std::string>& args);
