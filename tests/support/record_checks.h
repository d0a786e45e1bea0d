// SPDX-License-Identifier: MIT
// Byte-for-byte checks of user files, and writing them for a test.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/scratch_dir.h"
#include "tests/support/user_records.h"

inline void write_users(const std::filesystem::path& path, const std::vector<UserRecord>& records) {
  write_file_bytes(path, user_file_bytes(records));
}

// The file holds exactly these records; a failure names the first record
// and offset that differ.
inline ::testing::AssertionResult file_holds(const std::filesystem::path& path,
                                             const std::vector<UserRecord>& expected) {
  const std::string name = path.string();
  const std::string bytes = read_file_bytes(path);
  if (bytes.size() != expected.size() * RECORD_SIZE)
    return ::testing::AssertionFailure() << name << " is " << bytes.size() << " bytes, expected "
                                         << expected.size() << " records";
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const std::string want = bytes_of(expected[i]);
    for (std::size_t k = 0; k < RECORD_SIZE; ++k) {
      const unsigned char got = static_cast<unsigned char>(bytes[i * RECORD_SIZE + k]);
      if (got != static_cast<unsigned char>(want[k]))
        return ::testing::AssertionFailure()
               << name << " record " << i << " differs at offset " << k << ": " << int(got)
               << " instead of " << int(static_cast<unsigned char>(want[k]));
    }
  }
  return ::testing::AssertionSuccess();
}
