// SPDX-License-Identifier: MIT
// userbbs import of CSV: any bytes are refused with reasons or read into
// records that survive another export and import; and any bytes taken as a
// user file come back from a CSV export unchanged.
#include "tests/fuzz/import_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  check_import(text, ExportFormat::Csv);
  check_export_round_trip(text, ExportFormat::Csv);
  return 0;
}
