// SPDX-License-Identifier: MIT
// What the two import fuzz targets check of any input: it is refused with
// a reason or read into records that export and import again unchanged;
// and the same bytes taken as a user file travel out and back byte for byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "report/transfer.h"

inline void check_import(std::string_view text, ExportFormat format) {
  std::vector<RecordBytes> records;
  std::vector<std::string> problems;
  if (!parse_import(text, format, &records, &problems)) {
    if (problems.empty()) __builtin_trap();
    for (const std::string& p : problems)
      if (p.rfind("line ", 0) != 0) __builtin_trap();
    return;
  }
  std::string bytes;
  for (const RecordBytes& r : records)
    bytes.append(reinterpret_cast<const char*>(r.data()), r.size());
  std::vector<RecordBytes> again;
  if (!parse_import(export_text(bytes, format), format, &again, &problems) || again != records)
    __builtin_trap();
}

inline void check_export_round_trip(std::string_view user_file, ExportFormat format) {
  std::string whole(user_file.substr(0, user_file.size() - user_file.size() % RECORD_SIZE));
  if (whole.empty()) return;
  std::vector<RecordBytes> records;
  std::vector<std::string> problems;
  if (!parse_import(export_text(whole, format), format, &records, &problems)) __builtin_trap();
  std::string back;
  for (const RecordBytes& r : records)
    back.append(reinterpret_cast<const char*>(r.data()), r.size());
  if (back != whole) __builtin_trap();
}
