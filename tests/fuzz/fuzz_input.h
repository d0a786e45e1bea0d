// SPDX-License-Identifier: MIT
// Turning a fuzzer's bytes into what a program takes: a command line, or
// a stream of keys.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The bytes split at every NUL, as a shell would hand over separate
// arguments (no argument can hold a NUL).
inline std::vector<std::string> arguments_of(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> args(1);
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] == 0) {
      args.emplace_back();
    } else {
      args.back().push_back(static_cast<char>(data[i]));
    }
  }
  return args;
}

// One key per byte; a 0 byte starts an extended key, 256 + the next byte,
// as the console reports cursor and function keys.
inline std::vector<int> keys_of(const std::uint8_t* data, std::size_t size) {
  std::vector<int> keys;
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] == 0 && i + 1 < size) {
      keys.push_back(256 + data[++i]);
    } else {
      keys.push_back(data[i]);
    }
  }
  return keys;
}
