// The size of a terminal in character cells, as the terminal reports it.
#pragma once

struct WindowSize {
  int columns = 80;
  int rows = 25;
  bool operator==(const WindowSize&) const = default;
};
