// SPDX-License-Identifier: MIT
#include "report/rows_read_ahead.h"

#include <algorithm>
#include <cstring>
#include <system_error>

#include "common/processors.h"

ReadAhead read_ahead_for(std::size_t input_bytes) {
  // Below this the threads would cost more than they spare.
  constexpr std::size_t SMALLEST = 128 * 1024;
  const unsigned processors = usable_processors();
  if (input_bytes < SMALLEST || processors < 2) return {};
  const unsigned threads = std::min(processors, 8u);
  // Some four pieces a thread, so that the reader seldom waits for one.
  const std::size_t piece =
      std::clamp<std::size_t>(input_bytes / (4 * threads), 64 * 1024, 4 * 1024 * 1024);
  return {threads, piece};
}

RowsReadAhead::RowsReadAhead(std::string_view input, ReadAhead ahead, PlainLineReader read_line)
    : end_(input.data() + input.size()),
      read_line_(std::move(read_line)),
      room_(ahead.threads + 2) {
  // A piece ends after a line break, so that each line is in one piece.
  const std::size_t piece_bytes = std::max<std::size_t>(1, ahead.piece_bytes);
  for (const char* begin = input.data(); begin < end_;) {
    starts_.push_back(begin);
    const std::size_t left = static_cast<std::size_t>(end_ - begin);
    const void* line_break =
        left <= piece_bytes ? nullptr
                            : std::memchr(begin + piece_bytes - 1, '\n', left - piece_bytes + 1);
    begin = line_break ? static_cast<const char*>(line_break) + 1 : end_;
  }
  starts_.push_back(end_);
  read_.resize(starts_.size() - 1);
  for (PieceRead& piece : read_) piece.ready = piece.promise.get_future();
  for (unsigned i = 0; i < ahead.threads; ++i) {
    try {
      threads_.emplace_back([this] { read_pieces(); });
    } catch (const std::system_error&) {
      break;
    }
  }
}

RowsReadAhead::~RowsReadAhead() {
  {
    std::lock_guard<std::mutex> hold(lock_);
    stopping_ = true;
  }
  room_freed_.notify_all();
}

// The run that begins at p, if one does: its first row, their count and
// where it ends.
bool RowsReadAhead::run_at(const char* p, const PreparedRow** first, std::size_t* count,
                           const char** after) {
  if (threads_.empty()) return false;
  while (taken_ < read_.size() && p >= starts_[taken_ + 1]) {
    // A piece the reader has passed: its room is free again.
    give_back(holding_ ? std::move(held_) : read_[taken_].ready.get());
    holding_ = false;
    ++taken_;
  }
  if (taken_ == read_.size() || p < starts_[taken_]) return false;
  if (!holding_) {
    held_ = read_[taken_].ready.get();
    holding_ = true;
    cursor_ = 0;
  }
  const std::vector<Run>& runs = held_.runs;
  while (cursor_ < runs.size() && runs[cursor_].begin < p) ++cursor_;
  if (cursor_ == runs.size() || runs[cursor_].begin != p) return false;
  *first = held_.rows.data() + runs[cursor_].first;
  *count = runs[cursor_].count;
  *after = runs[cursor_].end;
  return true;
}

// A thread's work: the next piece not yet taken by a thread, once there is
// room for it, until there are none.
void RowsReadAhead::read_pieces() {
  for (;;) {
    std::size_t k = 0;
    {
      std::unique_lock<std::mutex> hold(lock_);
      room_freed_.wait(hold, [this] { return stopping_ || room_ > 0; });
      if (stopping_ || next_ == read_.size()) return;
      --room_;
      k = next_++;
    }
    try {
      Piece piece = spare();
      read_piece(starts_[k], starts_[k + 1], &piece);
      read_[k].promise.set_value(std::move(piece));
    } catch (...) {
      read_[k].promise.set_exception(std::current_exception());
    }
  }
}

void RowsReadAhead::read_piece(const char* begin, const char* stop, Piece* piece) const {
  piece->runs.clear();
  piece->rows.clear();
  for (const char* line = begin; line < stop && !stopping_;) {
    const void* line_break = std::memchr(line, '\n', static_cast<std::size_t>(end_ - line));
    const char* line_end = line_break ? static_cast<const char*>(line_break) : end_;
    const char* next = line_break ? line_end + 1 : end_;
    PreparedRow& row = piece->rows.emplace_back();
    if (read_line_(line, line_end, line_break != nullptr, &row)) {
      if (piece->runs.empty() || piece->runs.back().end != line)
        piece->runs.push_back({line, line, piece->rows.size() - 1, 0});
      ++piece->runs.back().count;
      piece->runs.back().end = next;
    } else {
      piece->rows.pop_back();
    }
    line = next;
  }
}

RowsReadAhead::Piece RowsReadAhead::spare() {
  std::lock_guard<std::mutex> hold(lock_);
  if (spares_.empty()) return {};
  Piece piece = std::move(spares_.back());
  spares_.pop_back();
  return piece;
}

// The room of a piece taken, for another; the piece's place is free.
void RowsReadAhead::give_back(Piece piece) {
  {
    std::lock_guard<std::mutex> hold(lock_);
    spares_.push_back(std::move(piece));
    ++room_;
  }
  room_freed_.notify_one();
}
