#include "deleter/pass.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <iomanip>
#include <string>
#include <vector>

#include "common/call_date.h"
#include "common/file_io.h"
#include "common/file_set.h"
#include "common/move_journal.h"
#include "common/vocabulary.h"

namespace {

using file_io::File;

// Byte 35 of the name is the last byte of the field; a deleted user always
// has a terminated name there.
constexpr std::size_t NAME_LAST_BYTE = record_layout::NAME_WIDTH - 1;

// 360 KB: large enough that a full file goes through in 32 reads and 32
// writes (each write call costs the file system far more than its bytes),
// small enough to stay in the processor's cache while it is worked on.
constexpr std::size_t BUFFER_RECORDS = 2048;

// Opens USER.BBS and counts its records.  Returns -1 when the pass can go
// on, otherwise the exit code, with the message printed.
int open_user_file(File& bbs, std::uint64_t* entry_count, std::ostream& out) {
  std::string err;
  std::uint64_t size = 0;
  if (!bbs.open(USER_BBS, File::Mode::Read, &err) || !bbs.size(&size, &err)) {
    out << "Cannot open file USER.BBS!\n";
    return EXIT_NO_USER_FILE;
  }
  *entry_count = records_in_size(size);
  if (*entry_count == 0) {
    out << "Empty file.\n";
    return EXIT_NOTHING_TO_DO;
  }
  if (*entry_count > MAX_ENTRIES) {
    out << "USER.BBS has " << *entry_count << " entries, more than the " << MAX_ENTRIES
        << " this program can handle.\nUSER.BBS was left unchanged.\n";
    return EXIT_NOTHING_TO_DO;
  }
  out << "File has " << *entry_count << " entries.\n";
  return -1;
}

// Names and dates come from what callers typed; a control character in them
// must not reach the operator's terminal as a command.
std::string printable(std::string text) {
  for (char& c : text) {
    unsigned char u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F) c = '?';
  }
  return text;
}

// One line per deleted user: a big pass deletes thousands, so the line is
// built in place rather than through the stream's formatting.
void show_progress(const std::string& name, std::size_t* last_name_length, std::string* line,
                   std::ostream& out) {
  std::size_t width = std::max(*last_name_length, name.size());
  // The line ends in a carriage return only, so the next one overwrites it;
  // the padding covers a longer name shown before.
  line->assign("Deleting ");
  line->append(printable(name));
  line->append(width - name.size(), ' ');
  line->push_back('\r');
  out.write(line->data(), static_cast<std::streamsize>(line->size()));
  *last_name_length = name.size();
}

// USER.OLD as it was before the run, so that an abandoned pass can put it
// back.
struct ArchiveState {
  bool existed = false;
  std::uint64_t size = 0;
};

struct Progress {
  std::size_t last_name_length = 0;
  std::string line;
};

// Decides one record and updates it in place; true when it leaves USER.BBS
// for USER.OLD.
bool process_record(UserRecord& record, const DeleterSettings& settings, std::int32_t today,
                    Progress& progress, std::ostream& out) {
  if (settings.restore_all) record.status_flags &= static_cast<std::uint16_t>(~STATUS_MARK);
  if (!user_is_deleted(record, settings, today)) {
    record.status_flags &= static_cast<std::uint16_t>(~STATUS_MARK);
    return false;
  }
  record.name[NAME_LAST_BYTE] = '\0';
  show_progress(text_of(record.name), &progress.last_name_length, &progress.line, out);
  if (settings.purge_users) {
    record.status_flags &= static_cast<std::uint16_t>(~STATUS_MARK);
    return true;
  }
  record.status_flags |= STATUS_MARK;
  return false;
}

// Reads every record, decides, and writes it on.  False with *err on any
// failed read, write, flush or sync.
//
// The records are worked on in place in one block: read from USER.BBS,
// updated, closed up where a user went to USER.OLD, and written to USER.$$$
// from the same memory.  Copying each record out and back in again would
// cost as much as the rest of the pass.
//
// The purged users come back in *purged: they go to USER.OLD only once
// USER.$$$ is complete, under the journal of the move.  At most 65535
// records, under 12 MB.
bool copy_records(File& bbs, File& scratch, std::uint64_t entry_count,
                  const DeleterSettings& settings, std::int32_t today, std::ostream& out,
                  std::vector<unsigned char>& purged, std::string* err) {
  file_io::AlignedBuffer block(BUFFER_RECORDS * RECORD_SIZE);
  Progress progress;
  std::uint64_t written = 0;
  for (std::uint64_t first = 0; first < entry_count;) {
    std::size_t in_block = static_cast<std::size_t>(std::min<std::uint64_t>(BUFFER_RECORDS, entry_count - first));
    std::size_t want = in_block * RECORD_SIZE, got = 0;
    if (!bbs.read_at(first * RECORD_SIZE, block.data(), want, &got, err)) return false;
    if (got < want) {
      *err = "USER.BBS ended before record " + std::to_string(first + got / RECORD_SIZE);
      return false;
    }
    unsigned char* kept_end = block.data();
    for (std::size_t i = 0; i < in_block; ++i) {
      unsigned char* bytes = block.data() + i * RECORD_SIZE;
      UserRecord record = decode_record(bytes);
      bool to_archive = process_record(record, settings, today, progress, out);
      encode_record(record, bytes);
      if (to_archive) {
        purged.insert(purged.end(), bytes, bytes + RECORD_SIZE);
        continue;
      }
      if (kept_end != bytes) std::memmove(kept_end, bytes, RECORD_SIZE);
      kept_end += RECORD_SIZE;
    }
    std::size_t kept_bytes = static_cast<std::size_t>(kept_end - block.data());
    if (kept_bytes > 0 && !scratch.write_at(written, block.data(), kept_bytes, err)) return false;
    // The disk works on this block while the next one is decided.
    scratch.start_writeback(written, kept_bytes);
    written += kept_bytes;
    first += in_block;
  }
  return finish_scratch_file(scratch, err);
}

// Appends the purged users to USER.OLD.  The journal goes first: from the
// first of them appended until the swap, a crash would otherwise leave them
// in both files.  On the disk before the swap: once it is done the purged
// users live only in USER.OLD and USER.BAK.
bool archive_purged(File& old, const ArchiveState& archive,
                    const std::vector<unsigned char>& purged, std::string* err) {
  MoveJournal journal = move_out_of(USER_BBS, USER_OLD, archive.existed, archive.size);
  return begin_move(&journal, err) && old.append(purged.data(), purged.size(), err) &&
         old.sync(err);
}

// Undoes everything a failed pass did: USER.$$$ goes, USER.OLD gets its
// earlier length back, USER.BBS was never touched.
void abandon_pass(File& scratch, File& old, const ArchiveState& archive,
                  const DeleterSettings& settings, const std::string& why, std::ostream& out) {
  out << "\nError: " << why << ".\n";
  scratch.close();
  file_io::remove_file(USER_SCRATCH, nullptr);
  if (settings.purge_users) {
    std::string err;
    bool restored = true;
    if (archive.existed) {
      // Closed already when the swap is what failed.
      restored = (old.is_open() || old.open(USER_OLD, File::Mode::ReadWrite, &err)) &&
                 old.truncate(archive.size, &err) && old.sync(&err);
      old.close();
    } else {
      old.close();
      restored = file_io::remove_file(USER_OLD, &err);
    }
    if (!restored) {
      // The journal stays, so that the next run takes them back.
      out << "Error: " << err << ".\nUSER.OLD still holds the users appended by this run; the "
             "next run takes them back.\n";
    } else if (std::string why; !end_move(&why)) {
      out << "Error: " << why << ".\n";
    }
  }
  out << "USER.BBS was left unchanged; nobody was deleted.\n";
}

struct LevelCount {
  std::uint32_t users = 0, deleted = 0;
};

std::string privilege_label(int privilege) {
  if (auto name = privilege_name(privilege)) return std::string(*name);
  std::string label = "(";
  label += std::to_string(privilege);
  label += ')';
  return label;
}

void print_summary(const std::array<LevelCount, PRIVILEGE_SLOTS>& levels, const LevelCount& other,
                   std::ostream& out) {
  auto row = [&out](const std::string& label, const LevelCount& c) {
    out << std::left << std::setw(12) << label << std::right << std::setw(7) << c.users
        << std::setw(11) << c.deleted << std::setw(7) << c.users - c.deleted << '\n';
  };
  out << "\nLevel         Users  To delete   Kept\n";
  LevelCount total = other;
  for (std::size_t slot = 0; slot < PRIVILEGE_LETTERS.size(); ++slot) {
    if (PRIVILEGE_LETTERS[slot] == ' ') continue;
    row(privilege_label(static_cast<int>(slot) + MIN_PRIVILEGE), levels[slot]);
  }
  for (std::size_t slot = 0; slot < levels.size(); ++slot) {
    if (PRIVILEGE_LETTERS[slot] != ' ') {
      total.users += levels[slot].users;
      total.deleted += levels[slot].deleted;
    }
  }
  // Privileges between or outside the levels are never deleted; shown so
  // that the rows add up to the file.
  if (other.users > 0) row("Other", other);
  row("Total", total);
}

}  // namespace

bool user_is_deleted(const UserRecord& record, const DeleterSettings& settings,
                     std::int32_t today, std::int32_t* age) {
  if (!settings.ignore_credit_debit && (record.credit_cents != 0 || record.debit_cents != 0))
    return false;
  // No slot outside the vocabulary: such a user is kept.
  if (record.privilege < MIN_PRIVILEGE || record.privilege > MAX_PRIVILEGE) return false;
  std::uint16_t days = settings.retention_days[static_cast<std::size_t>(record.privilege - MIN_PRIVILEGE)];
  if (days == 0) return false;
  std::string_view date(record.last_call_date.data(), record.last_call_date.size());
  std::int32_t since = today - call_day_number(parse_call_date(date));
  if (age) *age = since;
  return since >= 0 && since > static_cast<std::int32_t>(days);
}

int deletion_pass(const DeleterSettings& settings, std::int32_t today, std::ostream& out) {
  File bbs;
  std::uint64_t entry_count = 0;
  if (int code = open_user_file(bbs, &entry_count, out); code >= 0) return code;

  std::string err;
  File scratch;
  if (!scratch.open(USER_SCRATCH, File::Mode::Create, &err)) {
    out << "Cannot open file USER.$$$!\n";
    return EXIT_WRITE_FAILED;
  }
  File old;
  ArchiveState archive;
  if (settings.purge_users) {
    archive.existed = file_io::file_exists(USER_OLD);
    if (!old.open(USER_OLD, File::Mode::Append, &err) ||
        !cut_partial_record(old, &archive.size, &err)) {
      out << "Cannot open file USER.OLD!\n";
      old.close();
      if (!archive.existed) file_io::remove_file(USER_OLD, nullptr);
      scratch.close();
      file_io::remove_file(USER_SCRATCH, nullptr);
      return EXIT_WRITE_FAILED;
    }
  }

  std::vector<unsigned char> purged;
  if (!copy_records(bbs, scratch, entry_count, settings, today, out, purged, &err) ||
      (!purged.empty() && !archive_purged(old, archive, purged, &err))) {
    abandon_pass(scratch, old, archive, settings, err, out);
    return EXIT_WRITE_FAILED;
  }
  bbs.close();
  old.close();

  out << "\n Renaming..." << std::flush;
  SwapResult swapped = replace_with_backup(&err);
  if (swapped == SwapResult::Unchanged && settings.purge_users) {
    // USER.BBS still holds the purged users, so USER.OLD must not keep
    // them too; and a USER.$$$ without them, left for the operator to swap
    // in by hand, would lose them.  The whole pass is taken back.
    abandon_pass(scratch, old, archive, settings, err, out);
    return EXIT_WRITE_FAILED;
  }
  // Half done, the journal stays: it tells the next run which file is which.
  std::string journal_err;
  const bool journal_closed =
      purged.empty() || swapped == SwapResult::HalfDone || end_move(&journal_err);
  if (swapped != SwapResult::Done) {
    out << swap_failure_message(swapped, err);
    return EXIT_WRITE_FAILED;
  }
  if (!journal_closed) {
    out << "\nError: " << journal_err << ".\nUSER.BBS was replaced; the next run removes "
        << USER_MOVE_JOURNAL << ".\n";
    return EXIT_WRITE_FAILED;
  }
  out << " done.\n";
  return EXIT_DONE;
}

int dry_run_pass(const DeleterSettings& settings, std::int32_t today, std::ostream& out) {
  File bbs;
  std::uint64_t entry_count = 0;
  if (int code = open_user_file(bbs, &entry_count, out); code >= 0) return code;

  std::array<LevelCount, PRIVILEGE_SLOTS> levels{};
  LevelCount other;
  bool heading_shown = false;
  file_io::RecordReader reader(bbs);
  RecordBytes raw{};
  std::string err;
  for (std::uint64_t n = 0; n < entry_count; ++n) {
    int got = reader.next(raw.data(), &err);
    if (got <= 0) {
      if (got == 0) err = "USER.BBS ended before record " + std::to_string(n);
      out << "\nError: " << err << ".\n";
      return EXIT_WRITE_FAILED;
    }
    UserRecord record = decode_record(raw);
    std::int32_t age = 0;
    bool deleted = user_is_deleted(record, settings, today, &age);
    bool is_level = privilege_name(record.privilege).has_value();
    LevelCount& count =
        is_level ? levels[static_cast<std::size_t>(record.privilege - MIN_PRIVILEGE)] : other;
    ++count.users;
    if (!deleted) continue;
    ++count.deleted;
    if (!heading_shown) {
      out << (settings.purge_users ? "\nWould move to USER.OLD:\n" : "\nWould mark as deleted:\n")
          << "Record  Name                                 Level        Last call              Age\n";
      heading_shown = true;
    }
    record.name[NAME_LAST_BYTE] = '\0';
    std::string date = text_of(record.last_call_date);
    std::string_view date_view(record.last_call_date.data(), record.last_call_date.size());
    bool never = call_day_number(parse_call_date(date_view)) == -1;
    out << std::setw(6) << n << "  " << std::left << std::setw(35) << printable(text_of(record.name))
        << "  " << std::setw(11) << privilege_label(record.privilege) << "  " << std::setw(19)
        << (date.empty() ? std::string("never called") : printable(date)) << std::right << "  "
        << std::setw(5) << (never ? std::string("never") : std::to_string(age)) << '\n';
  }
  if (!heading_shown) out << "\nNobody would be deleted.\n";
  print_summary(levels, other, out);
  return EXIT_DONE;
}
