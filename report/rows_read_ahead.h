// SPDX-License-Identifier: MIT
// The rows of a large import read and prepared ahead of its reader, piece
// after piece, by threads side by side.  A piece holds whole lines, and
// its rows are the runs of lines that each hold one row as an export
// writes it, every value plain, that the format's line reader takes and
// the import prepares.  Wherever the reader stands at the start of such a
// run, at the start of a row, it may take the whole run as it would take
// the rows one by one: the same rows, one a line, and it then stands after
// the run's last line break, where the next row starts.  Lines of any
// other kind it reads itself.  What a line comes to depends on its bytes
// alone, so reading it ahead changes nothing but the time, wherever the
// line turns out to stand in the input.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <future>
#include <mutex>
#include <string_view>
#include <thread>
#include <vector>

#include "common/file_set.h"
#include "report/transfer.h"

// Threads, and the bytes of input each takes at a time; no threads: every
// row is read where the reader meets it.
struct ReadAhead {
  unsigned threads = 0;
  std::size_t piece_bytes = 0;
};
// For an input of this size on this machine: none below 128 KiB or on one
// processor.
ReadAhead read_ahead_for(std::size_t input_bytes);

// Whether the line from line to line_end (its line break, or the end of
// the input where broken is false) is one plain row, then prepared into
// *row.  Called from several threads at once.
using PlainLineReader =
    std::function<bool(const char* line, const char* line_end, bool broken, PreparedRow* row)>;

// Threads last the whole reading and take the pieces in turn.  Only a few
// more pieces than threads are ever read and not yet taken, so a few
// megabytes at most are held, and the room of a piece taken is used again.
// A thread that fails hands its exception to the reader with the piece; a
// thread that cannot be had only means fewer threads.
class RowsReadAhead {
 public:
  RowsReadAhead(std::string_view input, ReadAhead ahead, PlainLineReader read_line);
  RowsReadAhead(const RowsReadAhead&) = delete;
  RowsReadAhead& operator=(const RowsReadAhead&) = delete;
  // A piece being read stops at its next line, and a thread waiting for
  // room is let go; the threads are joined as they are destroyed.
  ~RowsReadAhead();

  // The run of rows read ahead that begins at p, each handed to
  // take(row, line) with its line, from `line` on, and *after where the
  // run ends: the count of rows taken.  0 where no run begins at p, or
  // where its rows beside the `so_far` already taken would pass the file's
  // limit of users; the reader then reads on itself, and stops at the
  // limit as ever.  The places asked for only ever move on.
  template <typename Take>
  std::size_t take_run(const char* p, std::size_t so_far, long line, const Take& take,
                       const char** after) {
    const PreparedRow* first = nullptr;
    std::size_t count = 0;
    if (!run_at(p, &first, &count, after) || count > MAX_RECORDS - so_far) return 0;
    for (std::size_t i = 0; i < count; ++i) take(first[i], line + static_cast<long>(i));
    return count;
  }

 private:
  struct Run {
    const char* begin;
    const char* end;           // after its last line break
    std::size_t first, count;  // of the piece's rows
  };
  struct Piece {
    std::vector<Run> runs;
    std::vector<PreparedRow> rows;
  };
  struct PieceRead {
    std::promise<Piece> promise;
    std::future<Piece> ready;
  };

  bool run_at(const char* p, const PreparedRow** first, std::size_t* count, const char** after);
  void read_pieces();
  void read_piece(const char* begin, const char* stop, Piece* piece) const;
  Piece spare();
  void give_back(Piece piece);

  const char* const end_;
  const PlainLineReader read_line_;
  std::vector<const char*> starts_;  // of each piece, and the end
  std::vector<PieceRead> read_;      // by piece
  // What the threads share, under the lock: the next piece for a thread to
  // take, the room for pieces read and not yet taken by the reader, and
  // the room of pieces taken, to read others into.
  std::mutex lock_;
  std::condition_variable room_freed_;
  std::size_t next_ = 0;
  std::size_t room_;
  std::vector<Piece> spares_;
  std::atomic<bool> stopping_{false};  // set under the lock, read at each line too
  // The reader's side: the pieces it has taken, and the one it holds.
  std::size_t taken_ = 0;
  bool holding_ = false;
  Piece held_;
  std::size_t cursor_ = 0;
  // Last, so that the threads are joined before anything they use goes.
  std::vector<std::jthread> threads_;
};
