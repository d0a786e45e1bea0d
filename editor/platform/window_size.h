// The size of a terminal in character cells, as the terminal reports it.
#pragma once

#include <optional>

struct WindowSize {
  int columns = 80;
  int rows = 25;
  bool operator==(const WindowSize&) const = default;
};

// Larger than any real window; a report beyond it is garbage.
inline constexpr int WINDOW_LIMIT = 10000;

// The size to work with: what the terminal reports, where it reports a
// usable one; otherwise COLUMNS and LINES (each on its own, as far as it is
// a usable number); otherwise 80 by 25.  A size of 0 or beyond WINDOW_LIMIT
// counts as no size.
WindowSize choose_window_size(std::optional<WindowSize> reported, const char* columns_env,
                              const char* lines_env);
