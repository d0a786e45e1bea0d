// SPDX-License-Identifier: MIT
#include "sorter/write_sorted_file.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <new>
#include <optional>
#include <string>

#include "common/aligned_buffer.h"
#include "common/board_watch.h"
#include "common/file_set.h"
#include "common/move.h"
#include "common/reason.h"
#include "common/user_record.h"
#include "sorter/renumber.h"
#include "common/vocabulary.h"

namespace {

using file_io::File;

// Room for whole records, on a page boundary (the kernel copies from such
// a buffer markedly faster).  When memory is short the room shrinks, and as
// a last resort one record held in the struct itself serves, so obtaining a
// buffer never fails.
struct RecordBuffer {
  std::optional<AlignedBuffer> owned;
  unsigned char* data = nullptr;
  std::size_t records = 0;
  RecordBytes spare{};

  unsigned char* slot(std::size_t n) { return data + n * RECORD_SIZE; }
};

bool obtain_room(RecordBuffer& buffer, std::size_t records) {
  buffer.owned.emplace(records * RECORD_SIZE, std::nothrow);
  if (buffer.owned->empty()) return false;
  buffer.data = buffer.owned->data();
  buffer.records = records;
  return true;
}

void use_spare(RecordBuffer& buffer) {
  buffer.data = buffer.spare.data();
  buffer.records = 1;
}

// The write buffers handed over together, and the room that holds them.
struct WriteBuffer {
  RecordBuffer room;
  std::size_t write_capacity = 0;  // records per write buffer
  std::size_t buffers = 0;         // write buffers in the room

  unsigned char* buffer(std::size_t n) { return room.slot(n * write_capacity); }
};

// WRITE_BATCH buffers of 182 records; when memory is short, fewer buffers
// first, then smaller ones: 91, 45, 22, 11, 5, 2, 1 records.
void prepare_write_buffer(WriteBuffer& buffer, std::size_t record_total) {
  std::size_t capacity = std::min(record_total, WRITE_BUFFER_LIMIT);
  std::size_t batch = std::min(WRITE_BATCH, (record_total + capacity - 1) / capacity);
  while (!obtain_room(buffer.room, capacity * batch)) {
    if (batch > 1) {
      batch /= 2;
    } else if (capacity > 1) {
      capacity /= 2;
    } else {
      use_spare(buffer.room);
      break;
    }
  }
  buffer.write_capacity = capacity;
  buffer.buffers = batch;
}

enum class CopyStatus { Ok, WriteFailed };

// Fills `to` with the records of positions from..from+n-1, in that order.
void gather(const SortData& data, std::size_t from, std::size_t n, std::size_t end,
            unsigned char* to) {
  const unsigned char* input = data.input_records.data();
  const std::uint16_t* order = data.sorted_order.get();
  for (std::size_t p = from; p < from + n; ++p, to += RECORD_SIZE) {
    if (p + PREFETCH_AHEAD < end) {
      prefetch_record(input + std::size_t{order[p + PREFETCH_AHEAD]} * RECORD_SIZE);
    }
    std::memcpy(to, input + std::size_t{order[p]} * RECORD_SIZE, RECORD_SIZE);
  }
}

// Copies the records of positions from..to-1, in that order, to the end of
// target: each write buffer is gathered from the mapped input in one pass,
// and the buffers of a batch are written in one call.
CopyStatus copy_records_of(const SortData& data, WriteBuffer& buffer, std::size_t from,
                           std::size_t to, File& target, std::string* why) {
  std::array<File::Piece, WRITE_BATCH> pieces{};
  std::size_t batches_since_writeback = 0;
  for (std::size_t first = from; first < to;) {
    std::size_t count = 0;
    for (; count < buffer.buffers && first < to; ++count) {
      const std::size_t n = std::min(buffer.write_capacity, to - first);
      gather(data, first, n, to, buffer.buffer(count));
      pieces[count] = {buffer.buffer(count), n * RECORD_SIZE};
      first += n;
    }
    if (!target.append_pieces(pieces.data(), count, why)) return CopyStatus::WriteFailed;
    // The disk writes what is done while the rest is gathered, so the sync
    // before the swap has only the last part left to wait for.
    if (++batches_since_writeback == WRITEBACK_BATCHES) {
      target.start_writeback(0, 0);
      batches_since_writeback = 0;
    }
  }
  return CopyStatus::Ok;
}

// The same, saying what failed: false after the message.
bool copy_positions(const SortData& data, WriteBuffer& buffer, std::size_t from, std::size_t to,
                    File& target, std::ostream& out) {
  std::string why;
  if (copy_records_of(data, buffer, from, to, target, &why) == CopyStatus::Ok) return true;
  out << "\nError writing " << target.path() << ".\n" << reason_line(why);
  return false;
}

// The end of the new USER.BBS.  The leading records that were not sorted
// stay whatever their mark, so only from the first marked record of the
// sorted range on do the records leave the file; the sort has put every
// marked record of that range behind all others.
std::uint16_t find_kept_count(const SorterSettings& settings, const SortData& data) {
  if (settings.purge_mode == PurgeMode::Keep) return data.record_total;
  for (std::size_t p = settings.skip_count; p < data.record_total; ++p) {
    if (data.record(data.sorted_order[p]).status_flags & STATUS_MARK)
      return static_cast<std::uint16_t>(p);
  }
  return data.record_total;
}

// The purge file must be a plain file of the folder other than the files
// of the set: appending to USER.BBS, USER.$$$ or USER.BAK would put the
// purged users where the swap moves or deletes them.  A refusal says why.
bool open_purge_file(UserMove& move, std::ostream& out) {
  std::string why;
  if (move.open_receiver(&why)) return true;
  out << "\nError: cannot open file " << move.receiver_name() << "!\n" << reason_line(why);
  return false;
}

// The purge file gets its earlier length back, or says why not.
void roll_back_purge(UserMove& move, std::ostream& out) {
  std::string why;
  switch (move.roll_back(&why)) {
    case RollbackResult::Restored:
      break;
    case RollbackResult::ReceiverKept:
      // The journal stays, so that the next run takes them back.
      out << reason_line(why) << move.receiver_name()
          << " still holds the records appended by this run"
          << (move.begun() ? "; the next run takes them back.\n" : ".\n");
      break;
    case RollbackResult::JournalLeft:
      out << reason_line(why);
      break;
  }
}

// Undoes what the rewrite did: USER.$$$ goes, the purge file gets its
// earlier length back, a renumbering planned for the swap is called off.
void take_back_rewrite(SortData& data, File& scratch, UserMove* move, std::ostream& out) {
  data.renumbering.cancel();
  data.input_file.close();
  scratch.close();
  if (move && move->receiver_opened()) {
    roll_back_purge(*move, out);
  } else {
    file_io::remove_file(USER_SCRATCH, nullptr);
  }
  data.input_records.unmap();
}

SorterExit abandon_rewrite(SorterExit code, SortData& data, File& scratch, UserMove* move,
                           std::ostream& out) {
  take_back_rewrite(data, scratch, move, out);
  out << "Original USER.BBS was left unchanged.\n";
  return code;
}

// Appends the purge tail to the purge file under the journal of the move:
// from the first record appended until the swap, a crash would otherwise
// leave those users in both files.
SorterExit write_purge_tail(SortData& data, WriteBuffer& buffer, UserMove& move,
                            std::ostream& out) {
  out << "\n Writing " << data.record_total - data.kept_count << " purged records to "
      << move.receiver_name() << "..." << std::flush;
  if (!open_purge_file(move, out)) return SorterExit::CannotOpen;
  std::string why;
  if (!move.begin(&why)) {
    out << "\n" << reason_line(why);
    return SorterExit::WriteFailed;
  }
  if (!copy_positions(data, buffer, data.kept_count, data.record_total, move.receiver(), out)) {
    return SorterExit::WriteFailed;
  }
  return SorterExit::Done;
}

// The swap of a rewrite that purged into the purge file: a swap that does
// not happen is taken back whole, since USER.BBS still holds the purged
// users.  Half done, the journal stays: it tells the next run which file is
// which.
SorterExit commit_purge(SortData& data, File& scratch, UserMove& move, std::ostream& out) {
  std::string why;
  const CommitResult committed = move.commit(&why);
  if (committed == CommitResult::ReceiverNotSynced) {
    out << "\nError writing " << move.receiver_name() << ".\n" << reason_line(why);
    return abandon_rewrite(SorterExit::WriteFailed, data, scratch, &move, out);
  }
  // The renames are done (or refused) by now; the progress word still
  // comes before whatever they answered.
  out << " Renaming..." << std::flush;
  data.rewritten = swapped(committed);
  if (committed == CommitResult::NotSwapped) {
    out << "\n" << reason_line(why);
    return abandon_rewrite(SorterExit::WriteFailed, data, scratch, &move, out);
  }
  if (committed != CommitResult::Done) {
    out << commit_failure_message(committed, USER_BBS, why);
    return SorterExit::WriteFailed;
  }
  out << " done.\n";
  return SorterExit::Done;
}

// The swap of a rewrite that moved nobody: a USER.$$$ that cannot be put
// in place is left for the operator, since it holds every user.
SorterExit swap_in_place(SortData& data, std::ostream& out) {
  out << " Renaming..." << std::flush;
  std::string why;
  const SwapResult swapped = replace_with_backup(&why);
  data.rewritten = swapped == SwapResult::Done || swapped == SwapResult::NotDurable;
  // Half done, the journal of the renumbering stays for the next start,
  // which completes the swap and then the renumbering.
  if (swapped == SwapResult::Unchanged) data.renumbering.cancel();
  if (swapped != SwapResult::Done) {
    out << swap_failure_message(swapped, why);
    return SorterExit::WriteFailed;
  }
  out << " done.\n";
  return SorterExit::Done;
}

// With -b, the renumbering of the message files is planned and written
// down before the swap: from the swap on, every file stands at the wrong
// number until it has moved.
SorterExit renumbering_before_swap(const SorterSettings& settings, SortData& data,
                                   std::ostream& out) {
  if (!settings.renumber_files) return SorterExit::Done;
  return prepare_renumbering(data, out);
}

}  // namespace

std::vector<std::string> files_of_sort(const SorterSettings& settings) {
  if (settings.purge_mode == PurgeMode::Archive) return {USER_BBS, settings.purge_file_name};
  return {USER_BBS};
}

SorterExit write_sorted_file(const SorterSettings& settings, SortData& data, std::ostream& out) {
  File scratch;
  std::string why;
  out << " Writing new file..." << std::flush;
  if (!scratch.open(USER_SCRATCH, File::Mode::Create, &why)) {
    out << "\nError: cannot open file USER.$$$!\n" << reason_line(why);
    return abandon_rewrite(SorterExit::CannotOpen, data, scratch, nullptr, out);
  }
  WriteBuffer out_buffer;
  // The sort read every record, so the mapping needs no advice for the
  // copy in the new order: every page is in memory.
  prepare_write_buffer(out_buffer, data.record_total);

  data.kept_count = find_kept_count(settings, data);
  if (!copy_positions(data, out_buffer, 0, data.kept_count, scratch, out)) {
    return abandon_rewrite(SorterExit::WriteFailed, data, scratch, nullptr, out);
  }
  const bool purging = settings.purge_mode == PurgeMode::Archive &&
                       data.kept_count < data.record_total;
  // Done with the input unless the purge tail is still to come; let go of
  // it while the disk still writes.
  if (!purging) {
    data.input_records.unmap();
    data.input_file.close();
  }
  // Synced before the swap: a power loss after it must never find an empty
  // or partial USER.BBS.
  if (!finish_scratch_file(scratch, &why)) {
    out << "\nError writing USER.$$$.\n" << reason_line(why);
    return abandon_rewrite(SorterExit::WriteFailed, data, scratch, nullptr, out);
  }
  std::optional<UserMove> move;
  if (purging) {
    move.emplace(USER_BBS, settings.purge_file_name);
    if (SorterExit code = write_purge_tail(data, out_buffer, *move, out);
        code != SorterExit::Done) {
      return abandon_rewrite(code, data, scratch, &*move, out);
    }
    data.input_records.unmap();
    data.input_file.close();
  }
  UserMove* moving = move ? &*move : nullptr;
  if (SorterExit code = renumbering_before_swap(settings, data, out); code != SorterExit::Done) {
    return abandon_rewrite(code, data, scratch, moving, out);
  }
  const RewriteWatch watch{USER_BBS, data.loaded_state, files_of_sort(settings)};
  if (const std::string refused = swap_refusal(watch); !refused.empty()) {
    out << "\n" << refused;
    take_back_rewrite(data, scratch, moving, out);
    return SorterExit::CannotStart;
  }
  return move ? commit_purge(data, scratch, *move, out) : swap_in_place(data, out);
}
