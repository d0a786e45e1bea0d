// SPDX-License-Identifier: MIT
// The file layer's table of how the fixed names are spelt on disk
// (file_io.h); common/file_set chooses the spellings.
#include <string>
#include <utility>
#include <vector>

#include "common/text.h"
#include "common/file_io.h"

namespace file_io {

namespace {
std::vector<std::pair<std::string, std::string>>& disk_names() {
  static std::vector<std::pair<std::string, std::string>> table;
  return table;
}
}  // namespace

void set_disk_names(std::vector<std::pair<std::string, std::string>> table) {
  for (auto& entry : table) entry.first = fold_upper(entry.first);
  disk_names() = std::move(table);
}

std::string disk_name(const std::string& name) {
  if (disk_names().empty()) return name;
  const std::string folded = fold_upper(name);
  for (const auto& [fixed, on_disk] : disk_names()) {
    if (fixed == folded) return on_disk;
  }
  return name;
}

}  // namespace file_io
