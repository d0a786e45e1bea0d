// SPDX-License-Identifier: MIT
// The keys the console has decoded and the editor has not read yet, each
// marked when it came in a bracketed paste.  The queue is bounded: the
// console reads no more from the terminal while it is full, so a paste of
// any length waits in the terminal's own buffer instead of in memory.
#pragma once

#include <cstddef>
#include <deque>

#include "editor/platform/console.h"

// A terminal that never sends the end marker still ends its paste: after
// this long without a byte the keys count as typed again.
inline constexpr int PASTE_TIMEOUT_MS = 1000;

class KeyQueue {
 public:
  static constexpr std::size_t CAPACITY = 512;

  void paste_begins();
  void paste_ends();
  bool paste_open() const { return paste_open_; }
  // A key from the terminal: marked while a paste is open, dropped while
  // the rest of a paste is being thrown away.
  void add(KeyCode key);

  bool empty() const { return keys_.empty(); }
  std::size_t size() const { return keys_.size(); }
  std::size_t room() const { return CAPACITY - keys_.size(); }
  bool front_pasted() const { return !keys_.empty() && keys_.front().pasted; }
  KeyCode take();
  // Throws away the pasted keys waiting and whatever the paste under way
  // still brings; typed keys stay.
  void drop_paste();
  void clear();

 private:
  struct QueuedKey {
    KeyCode key;
    bool pasted;
  };
  std::deque<QueuedKey> keys_;
  bool paste_open_ = false;
  bool dropping_ = false;
};
