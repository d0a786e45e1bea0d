// SPDX-License-Identifier: MIT
#include "editor/platform/key_queue.h"

#include <algorithm>

// Queues keys marked as typed or pasted: paste_open_ sets the mark, and dropping_, on only while a
// paste is open, makes add discard the rest of that paste.
void KeyQueue::paste_begins() {
  paste_open_ = true;
  dropping_ = false;
}

void KeyQueue::paste_ends() {
  paste_open_ = false;
  dropping_ = false;
}

void KeyQueue::add(KeyCode key) {
  if (dropping_) return;
  keys_.push_back({key, paste_open_});
}

KeyCode KeyQueue::take() {
  if (keys_.empty()) return NO_KEY;
  const KeyCode key = keys_.front().key;
  keys_.pop_front();
  return key;
}

void KeyQueue::drop_paste() {
  std::erase_if(keys_, [](const QueuedKey& k) { return k.pasted; });
  dropping_ = paste_open_;
}

void KeyQueue::clear() {
  keys_.clear();
  paste_ends();
}
