// SPDX-License-Identifier: MIT
// RAV_TESK's command line: any arguments are taken or refused without a
// fault, and whatever is taken is a list of key pairs compare_keys knows.
#include <cstddef>
#include <cstdint>
#include <sstream>

#include "common/text.h"
#include "sorter/options.h"
#include "tests/fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> args = arguments_of(data, size);
  classify_first_argument(args);
  SorterSettings settings;
  std::ostringstream err;
  for (const std::string& a : args) {
    if (!parse_sort_argument(a, settings, err)) break;
  }
  const std::string& keys = settings.given_keys;
  if (keys.size() % 2 != 0) __builtin_trap();
  for (std::size_t i = 0; i < keys.size(); i += 2) {
    if (!is_sort_key_letter(fold_upper(keys[i]))) __builtin_trap();
    if (keys[i + 1] != '+' && keys[i + 1] != '-') __builtin_trap();
  }
  if (static_cast<int>(settings.purge_mode) < 0 || static_cast<int>(settings.purge_mode) > 2)
    __builtin_trap();
  return 0;
}
