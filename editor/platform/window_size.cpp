/*
 * Settles the window size by preference. A reported size counts only as a pair, so one unusable
 * dimension discards both; the two environment texts are then judged separately, each replacing
 * its own default in WindowSize.
 */
#include "editor/platform/window_size.h"

#include <charconv>
#include <cstring>

namespace {

bool usable(int cells) { return cells > 0 && cells <= WINDOW_LIMIT; }

// A whole decimal number and nothing else, within the limits.
std::optional<int> cells_from(const char* text) {
  if (text == nullptr) return std::nullopt;
  const char* end = text + std::strlen(text);
  int value = 0;
  auto [stop, error] = std::from_chars(text, end, value);
  // Trailing text is turned away by the stop check: "80x" reads as 80 but stops at the x.
  if (error != std::errc{} || stop != end || !usable(value)) return std::nullopt;
  return value;
}

}  // namespace

WindowSize choose_window_size(std::optional<WindowSize> reported, const char* columns_env,
                              const char* lines_env) {
  if (reported && usable(reported->columns) && usable(reported->rows)) return *reported;
  WindowSize size;
  if (std::optional<int> columns = cells_from(columns_env)) size.columns = *columns;
  if (std::optional<int> rows = cells_from(lines_env)) size.rows = *rows;
  return size;
}
