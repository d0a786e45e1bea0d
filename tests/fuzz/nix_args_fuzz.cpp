// SPDX-License-Identifier: MIT
// RAV_NIX's command line: any arguments are taken without going outside
// the retention table, and the slots between the levels stay 0.
#include <cstddef>
#include <cstdint>

#include "deleter/options.h"
#include "tests/fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> args = arguments_of(data, size);
  classify_first_argument(args);
  DeleterSettings settings;
  for (const std::string& a : args) {
    if (parse_argument(a, settings) != ArgumentStatus::Ok) break;
    if (settings.list_position < 0 || settings.list_position > PRIVILEGE_SLOTS - 1)
      __builtin_trap();
  }
  for (std::size_t slot = 1; slot < 13; slot += 2) {
    if (settings.retention_days[slot] != 0) __builtin_trap();
  }
  return 0;
}
