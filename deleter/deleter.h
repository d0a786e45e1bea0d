// RAV_NIX as a function: the whole program run, from the arguments (without
// the program name) to the exit code.  Today's day number comes from the
// caller, so that tests can fix it.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

int run_deleter(const std::vector<std::string>& args, std::int32_t today, std::ostream& out,
                std::ostream& err);
