// SPDX-License-Identifier: MIT
// userbbs import of JSON, as an array and as one object per line (the first
// byte chooses): any bytes are refused with reasons or read into records
// that survive another export and import; whatever the suite's own reader
// reads, it reads as nlohmann-json's parser does, and the import takes it
// alike, whether its rows are read ahead by threads or one by one; and any
// bytes taken as a user file come back from a JSON export unchanged.
#include "tests/fuzz/import_fuzz.h"
#include "tests/support/json_readers.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const ExportFormat format = data[0] & 1 ? ExportFormat::JsonLines : ExportFormat::Json;
  std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  check_import(text, format);
  const JsonLayout layout = format == ExportFormat::Json ? JsonLayout::Array : JsonLayout::Lines;
  const JsonReading own = read_json(text, layout, JsonReader::Own);
  if (own.read && !(own == read_json(text, layout, JsonReader::Nlohmann))) __builtin_trap();
  const ImportTaken own_import = import_json_by(text, layout, JsonReader::Own, {}, ReadAhead{});
  if (!(own_import == import_json_by(text, layout, JsonReader::Nlohmann))) __builtin_trap();
  // Rows read ahead by threads, in pieces of a size the first byte picks,
  // are the rows read one by one.
  const ReadAhead ahead{2, 1 + (data[0] >> 1) % 97u};
  if (!(import_json_by(text, layout, JsonReader::Own, {}, ahead) == own_import)) __builtin_trap();
  check_export_round_trip(text, format);
  return 0;
}
