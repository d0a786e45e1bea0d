// SPDX-License-Identifier: MIT
// RAV_KOLM's command line and COMPORT: any text is taken without a fault
// and leaves a port number no lower than COMPORT=0 gives.
#include <cstddef>
#include <cstdint>

#include "editor/editor.h"
#include "editor/options.h"
#include "tests/fuzz/fuzz_input.h"
#include "tests/support/fake_platform.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> args = arguments_of(data, size);
  FakeEditor f;
  read_comport_setting(f.ed, args[0].c_str());
  for (std::size_t i = 1; i < args.size(); ++i) parse_option(f.ed, args[i]);
  if (f.ed.com_port < -1) __builtin_trap();
  return 0;
}
