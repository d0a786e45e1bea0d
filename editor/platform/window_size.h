// SPDX-License-Identifier: MIT
// The size of a terminal in character cells, as the terminal reports it.
#pragma once

#include <charconv>
#include <cstring>
#include <optional>

struct WindowSize {
  int columns = 80;
  int rows = 25;
  bool operator==(const WindowSize&) const = default;
};

// Larger than any real window; a report beyond it is garbage.
inline constexpr int WINDOW_LIMIT = 10000;

inline bool usable_cells(int cells) { return cells > 0 && cells <= WINDOW_LIMIT; }
inline bool usable_window(int columns, int rows) {
  return usable_cells(columns) && usable_cells(rows);
}

// A whole decimal number and nothing else, within the limits.
inline std::optional<int> cells_from(const char* text) {
  if (text == nullptr) return std::nullopt;
  const char* end = text + std::strlen(text);
  int value = 0;
  auto [stop, error] = std::from_chars(text, end, value);
  if (error != std::errc{} || stop != end || !usable_cells(value)) return std::nullopt;
  return value;
}

// The size to work with: what the terminal reports, where it reports a
// usable one; otherwise COLUMNS and LINES (each on its own, as far as it is
// a usable number); otherwise 80 by 25.  A size of 0 or beyond WINDOW_LIMIT
// counts as no size.
inline WindowSize choose_window_size(std::optional<WindowSize> reported, const char* columns_env,
                                     const char* lines_env) {
  if (reported && usable_window(reported->columns, reported->rows)) return *reported;
  WindowSize size;
  if (std::optional<int> columns = cells_from(columns_env)) size.columns = *columns;
  if (std::optional<int> rows = cells_from(lines_env)) size.rows = *rows;
  return size;
}
