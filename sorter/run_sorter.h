// RAV_TESK as a function: the whole program run, from the arguments
// (without the program name) to the exit code, in the current directory.
#pragma once

#include <ostream>
#include <string>
#include <vector>

int run_sorter(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
