#include "sorter/write_sorted_file.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "common/command_line.h"
#include "common/file_set.h"
#include "common/move_journal.h"
#include "common/user_record.h"

namespace {

using file_io::File;

// Room for whole records.  When memory is short the room shrinks, and as a
// last resort one record held in the struct itself serves, so obtaining a
// buffer never fails.
struct RecordBuffer {
  std::unique_ptr<unsigned char[]> owned;
  unsigned char* data = nullptr;
  std::size_t records = 0;
  RecordBytes spare{};

  unsigned char* slot(std::size_t n) { return data + n * RECORD_SIZE; }
};

// The room starts on a page boundary: the kernel copies file data to and
// from such a buffer markedly faster than to one that is merely 16-byte
// aligned, as large heap blocks are.
constexpr std::size_t BUFFER_ALIGNMENT = 4096;

bool obtain_room(RecordBuffer& buffer, std::size_t records) {
  buffer.owned.reset(new (std::nothrow) unsigned char[records * RECORD_SIZE + BUFFER_ALIGNMENT]);
  if (!buffer.owned) return false;
  auto at = reinterpret_cast<std::uintptr_t>(buffer.owned.get());
  buffer.data = buffer.owned.get() + (BUFFER_ALIGNMENT - at % BUFFER_ALIGNMENT) % BUFFER_ALIGNMENT;
  buffer.records = records;
  return true;
}

void use_spare(RecordBuffer& buffer) {
  buffer.data = buffer.spare.data();
  buffer.records = 1;
}

// Records per write call, and the room that holds them.
struct WriteBuffer {
  RecordBuffer room;
  std::size_t write_capacity = 0;
};

// 182 records, or fewer when memory is short: 91, 45, 22, 11, 5, 2, 1.
void prepare_write_buffer(WriteBuffer& buffer, std::size_t record_total) {
  std::size_t capacity = std::min(record_total, WRITE_BUFFER_LIMIT);
  while (!obtain_room(buffer.room, capacity)) {
    if (capacity == 1) {
      use_spare(buffer.room);
      break;
    }
    capacity /= 2;
  }
  buffer.write_capacity = buffer.room.records;
}

enum class CopyStatus { Ok, WriteFailed };

// The source lines of a record about to be copied are asked for this many
// records ahead: the records come from anywhere in the file, and waiting
// for each one's memory in turn would cost more than the copying.
constexpr std::size_t PREFETCH_AHEAD = 8;

void prefetch_record(const unsigned char* record) {
  for (std::size_t at = 0; at < RECORD_SIZE; at += 64) __builtin_prefetch(record + at);
  __builtin_prefetch(record + RECORD_SIZE - 1);
}

// Copies the records of positions from..to-1, in that order, to the end of
// target: each write buffer is gathered from the mapped input in one pass
// and written in one call.
CopyStatus copy_records_of(const SortData& data, WriteBuffer& buffer, std::size_t from,
                           std::size_t to, File& target) {
  std::string why;
  const unsigned char* input = data.input_records.data();
  const std::uint16_t* order = data.sorted_order.get();
  std::size_t buffers_since_writeback = 0;
  for (std::size_t first = from; first < to; first += buffer.write_capacity) {
    const std::size_t n = std::min(buffer.write_capacity, to - first);
    for (std::size_t k = 0; k < n; ++k) {
      if (first + k + PREFETCH_AHEAD < to) {
        prefetch_record(input + std::size_t{order[first + k + PREFETCH_AHEAD]} * RECORD_SIZE);
      }
      std::memcpy(buffer.room.slot(k), input + std::size_t{order[first + k]} * RECORD_SIZE,
                  RECORD_SIZE);
    }
    if (!target.append(buffer.room.slot(0), n * RECORD_SIZE, &why)) return CopyStatus::WriteFailed;
    // The disk writes what is done while the rest is gathered, so the sync
    // before the swap has only the last part left to wait for.
    if (++buffers_since_writeback == WRITEBACK_BUFFERS) {
      target.start_writeback(0, 0);
      buffers_since_writeback = 0;
    }
  }
  return CopyStatus::Ok;
}

// The same, saying what failed: false after the message.
bool copy_positions(const SortData& data, WriteBuffer& buffer, std::size_t from, std::size_t to,
                    File& target, std::ostream& out) {
  if (copy_records_of(data, buffer, from, to, target) == CopyStatus::Ok) return true;
  out << "\nError writing " << target.path() << ".\n";
  return false;
}

// The end of the new USER.BBS.  The leading records that were not sorted
// stay whatever their mark, so only from the first marked record of the
// sorted range on do the records leave the file; the sort has put every
// marked record of that range behind all others.
std::uint16_t find_kept_count(const SorterSettings& settings, const SortData& data) {
  if (settings.purge_mode == PurgeMode::Keep) return data.record_total;
  for (std::size_t p = settings.skip_count; p < data.record_total; ++p) {
    if (data.key_table[data.sorted_order[p]].deleted) return static_cast<std::uint16_t>(p);
  }
  return data.record_total;
}

// The purge file as it was before this run, so that an abandoned rewrite
// can give it back its earlier length.
struct PurgeFileState {
  File file;
  bool opened = false;
  bool existed = false;
  std::uint64_t size = 0;
  bool journaled = false;  // USER.$MV written for this run
};

// In any case: user.bbs is USER.BBS to DOS and to the file layer.
bool is_file_set_name(std::string name) {
  if (name.rfind("./", 0) == 0) name.erase(0, 2);
  name = fold_upper(name);
  return name == USER_BBS || name == USER_SCRATCH || name == USER_BAK ||
         name == USER_MOVE_JOURNAL;
}

// Appending to USER.BBS, USER.$$$ or USER.BAK would put the purged users
// where the swap moves or deletes them.
bool open_purge_file(const std::string& name, PurgeFileState& purge) {
  if (is_file_set_name(name)) return false;
  std::string why;
  purge.existed = file_io::file_exists(name);
  if (!purge.file.open(name, File::Mode::Append, &why)) return false;
  // Without its earlier length the file could not be given back, and
  // cutting it to an unknown length would lose the archive.
  if (!cut_partial_record(purge.file, &purge.size, &why)) {
    purge.file.close();
    if (!purge.existed) file_io::remove_file(name, nullptr);
    return false;
  }
  purge.opened = true;
  return true;
}

void restore_purge_file(const std::string& name, PurgeFileState& purge, std::ostream& out) {
  if (!purge.opened) return;
  std::string why;
  bool restored;
  if (purge.existed) {
    // Closed already when the swap is what failed.
    restored = (purge.file.is_open() || purge.file.open(name, File::Mode::ReadWrite, &why)) &&
               purge.file.truncate(purge.size, &why) && purge.file.sync(&why);
    purge.file.close();
  } else {
    purge.file.close();
    restored = file_io::remove_file(name, &why);
  }
  if (!restored) {
    // The journal stays, so that the next run takes them back.
    out << "Error: " << why << ".\n" << name << " still holds the records appended by this run";
    out << (purge.journaled ? "; the next run takes them back.\n" : ".\n");
    return;
  }
  if (purge.journaled && !end_move(&why)) out << "Error: " << why << ".\n";
}

// Recorded before the first purged record is appended: a crash from then
// until the swap is done would otherwise leave those records in both files.
bool record_move(const std::string& name, PurgeFileState& purge, std::string* why) {
  MoveJournal journal = move_out_of(USER_BBS, name, purge.existed, purge.size);
  purge.journaled = true;  // from the first byte, so that a failure removes it
  return begin_move(&journal, why);
}

SorterExit abandon_rewrite(SorterExit code, SortData& data, File& scratch, PurgeFileState& purge,
                    const std::string& purge_name, std::ostream& out) {
  data.input_file.close();
  scratch.close();
  file_io::remove_file(USER_SCRATCH, nullptr);
  restore_purge_file(purge_name, purge, out);
  data.key_table.reset();
  data.input_records.unmap();
  out << "Original USER.BBS was left unchanged.\n";
  return code;
}

}  // namespace

SorterExit write_sorted_file(const SorterSettings& settings, SortData& data, std::ostream& out) {
  const std::string& purge_name = settings.purge_file_name;
  File scratch;
  PurgeFileState purge;
  std::string why;
  auto abandon = [&](SorterExit code) {
    return abandon_rewrite(code, data, scratch, purge, purge_name, out);
  };

  out << " Writing new file..." << std::flush;
  if (!scratch.open(USER_SCRATCH, File::Mode::Create, &why)) {
    out << "\nError: cannot open file USER.$$$!\n";
    return abandon(SorterExit::CannotOpen);
  }
  WriteBuffer out_buffer;
  prepare_write_buffer(out_buffer, data.record_total);
  data.input_records.advise(file_io::MappedFile::Access::Random);

  data.kept_count = find_kept_count(settings, data);
  if (!copy_positions(data, out_buffer, 0, data.kept_count, scratch, out)) return abandon(SorterExit::WriteFailed);
  // Synced before the swap: a power loss after it must never find an empty
  // or partial USER.BBS.
  if (!finish_scratch_file(scratch, &why)) {
    out << "\nError writing USER.$$$.\n";
    return abandon(SorterExit::WriteFailed);
  }

  if (settings.purge_mode == PurgeMode::Archive && data.kept_count < data.record_total) {
    out << "\n Writing " << data.record_total - data.kept_count << " purged records to "
        << purge_name << "..." << std::flush;
    if (!open_purge_file(purge_name, purge)) {
      out << "\nError: cannot open file " << purge_name << "!\n";
      return abandon(SorterExit::CannotOpen);
    }
    if (!record_move(purge_name, purge, &why)) {
      out << "\nError: " << why << ".\n";
      return abandon(SorterExit::WriteFailed);
    }
    if (!copy_positions(data, out_buffer, data.kept_count, data.record_total, purge.file,
                        out)) {
      return abandon(SorterExit::WriteFailed);
    }
    // Once the swap is done the purged users live only here and in
    // USER.BAK.
    if (!purge.file.sync(&why)) {
      out << "\nError writing " << purge_name << ".\n";
      return abandon(SorterExit::WriteFailed);
    }
    purge.file.close();
  }
  data.input_records.unmap();
  data.input_file.close();

  out << " Renaming..." << std::flush;
  SwapResult swapped = replace_with_backup(&why);
  data.rewritten = swapped == SwapResult::Done || swapped == SwapResult::NotDurable;
  if (swapped == SwapResult::Unchanged && purge.opened) {
    // USER.BBS still holds the purged records, so the purge file must not
    // keep them too; and a USER.$$$ without them, left for the operator to
    // swap in by hand, would lose them.  The whole rewrite is taken back.
    out << "\nError: " << why << ".\n";
    return abandon(SorterExit::WriteFailed);
  }
  // Half done, the journal stays: it tells the next run which file is which.
  std::string journal_why;
  const bool journal_closed =
      !purge.journaled || swapped == SwapResult::HalfDone || end_move(&journal_why);
  if (swapped != SwapResult::Done) {
    out << swap_failure_message(swapped, why);
    return SorterExit::WriteFailed;
  }
  if (!journal_closed) {
    out << "\nError: " << journal_why << ".\nUSER.BBS was replaced; the next run removes "
        << USER_MOVE_JOURNAL << ".\n";
    return SorterExit::WriteFailed;
  }
  out << " done.\n";
  return SorterExit::Done;
}
