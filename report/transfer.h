// SPDX-License-Identifier: MIT
// The export and the import without their files: user-file bytes to text
// and text back to records, for the program and for the fuzz targets.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/user_record.h"
#include "report/report.h"

// Every whole record of a user file's bytes as CSV, JSON or JSON lines.
std::string export_text(std::string_view user_file, ExportFormat format);

// The records an export describes, all checked.  False when there was any
// problem, each in *problems as "line N, field: why" or "line N: why".
bool parse_import(std::string_view text, ExportFormat format, std::vector<RecordBytes>* records,
                  std::vector<std::string>* problems);
