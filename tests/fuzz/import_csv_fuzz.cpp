// SPDX-License-Identifier: MIT
// userbbs import of CSV: any bytes are refused with reasons or read into
// records that survive another export and import; the fast reading of
// plain rows reads every row as the full reader does, or leaves it to it,
// and so do threads that read rows ahead; and any bytes taken as a user
// file come back from a CSV export unchanged.
#include "tests/fuzz/import_fuzz.h"
#include "tests/support/json_readers.h"
#include "tests/support/plain_rows.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  check_import(text, ExportFormat::Csv);
  CsvRowReader full;
  std::string err;
  CsvRowView row;
  if (full.start(text, &err)) {
    while (!full.at_end()) {
      const std::size_t at = full.pos();
      if (!full.next(&row, &err)) break;
      if (!fast_row_agrees(full.input(), at, row, full.pos())) __builtin_trap();
    }
  }
  // Rows read ahead by threads, in pieces of a size the length picks, are
  // the rows read one by one.
  if (!(import_csv_by(text, {}, ReadAhead{2, 1 + size % 97}) ==
        import_csv_by(text, {}, ReadAhead{})))
    __builtin_trap();
  check_export_round_trip(text, ExportFormat::Csv);
  return 0;
}
