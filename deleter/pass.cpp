// SPDX-License-Identifier: MIT
#include "deleter/pass.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <iomanip>
#include <optional>
#include <string>
#include <vector>

#include "common/board_watch.h"
#include "common/call_date.h"
#include "common/file_io.h"
#include "common/file_set.h"
#include "common/move.h"
#include "common/reason.h"
#include "common/text.h"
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

// Why USER.BBS cannot be worked on, if it cannot.
enum class UserFileCheck { Ready, Missing, Empty, TooLarge };

NixExit exit_code_of(UserFileCheck check) {
  return check == UserFileCheck::Missing ? NixExit::NoUserFile : NixExit::NothingToDo;
}

// Opens USER.BBS and counts its records, saying what it found.
UserFileCheck open_user_file(File& bbs, std::uint64_t* entry_count, std::ostream& out) {
  std::string err;
  std::uint64_t size = 0;
  if (!bbs.open(USER_BBS, File::Mode::Read, &err) || !bbs.size(&size, &err)) {
    out << "Cannot open file USER.BBS!\n" << reason_line(err);
    return UserFileCheck::Missing;
  }
  *entry_count = records_in_size(size);
  if (*entry_count == 0) {
    out << "Empty file.\n";
    return UserFileCheck::Empty;
  }
  if (*entry_count > MAX_RECORDS) {
    out << "USER.BBS has " << *entry_count << " entries, more than the " << MAX_RECORDS
        << " this program can handle.\nUSER.BBS was left unchanged.\n";
    return UserFileCheck::TooLarge;
  }
  out << "File has " << *entry_count << " entries.\n";
  return UserFileCheck::Ready;
}

// One line per deleted user.  A big pass deletes thousands, so the lines
// are put together in place and written a block of records at a time.
struct Progress {
  std::size_t last_name_length = 0;
  std::string lines;

  // The line ends in a carriage return only, so the next one overwrites it;
  // the padding covers a longer name shown before.
  void show(std::string_view name) {
    const std::size_t width = std::max(last_name_length, name.size());
    lines += "Deleting ";
    // Names come from what callers typed: none may steer the operator's
    // terminal.
    append_terminal_safe(lines, name);
    lines.append(width - name.size(), ' ');
    lines.push_back('\r');
    last_name_length = name.size();
  }
  void write_to(std::ostream& out) {
    out.write(lines.data(), static_cast<std::streamsize>(lines.size()));
    lines.clear();
  }
};

// Decides one record and updates it in place; true when it leaves USER.BBS
// for USER.OLD.
bool process_record(UserRecord& record, const DeleterSettings& settings, std::int32_t today,
                    Progress& progress) {
  if (settings.restore_all) record.status_flags &= static_cast<std::uint16_t>(~STATUS_MARK);
  if (!user_is_deleted(record, settings, today)) {
    record.status_flags &= static_cast<std::uint16_t>(~STATUS_MARK);
    return false;
  }
  record.name[NAME_LAST_BYTE] = '\0';
  progress.show(text_view(record.name));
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
    std::size_t in_block =
        static_cast<std::size_t>(std::min<std::uint64_t>(BUFFER_RECORDS, entry_count - first));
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
      const std::uint16_t flags = record.status_flags;
      const char name_end = record.name[NAME_LAST_BYTE];
      bool to_archive = process_record(record, settings, today, progress);
      // The decision changes at most these two; a record it left alone
      // stands in the block as it was read.
      if (record.status_flags != flags || record.name[NAME_LAST_BYTE] != name_end)
        encode_record(record, bytes);
      if (to_archive) {
        purged.insert(purged.end(), bytes, bytes + RECORD_SIZE);
        continue;
      }
      if (kept_end != bytes) std::memmove(kept_end, bytes, RECORD_SIZE);
      kept_end += RECORD_SIZE;
    }
    progress.write_to(out);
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
// in both files.
bool archive_purged(UserMove& move, const std::vector<unsigned char>& purged, std::string* err) {
  return move.begin(err) && move.append(purged.data(), purged.size(), err);
}

// Undoes everything a pass did: USER.$$$ goes, USER.OLD gets its earlier
// length back, USER.BBS was never touched.
void take_back_pass(File& scratch, UserMove* move, std::ostream& out) {
  scratch.close();
  if (!move) {
    file_io::remove_file(USER_SCRATCH, nullptr);
  } else {
    std::string err;
    switch (move->roll_back(&err)) {
      case RollbackResult::Restored:
        break;
      case RollbackResult::ReceiverKept:
        out << reason_line(err)
            << "USER.OLD still holds the users appended by this run; the next run takes them back.\n";
        break;
      case RollbackResult::JournalLeft:
        out << reason_line(err);
        break;
    }
  }
}

void abandon_pass(File& scratch, UserMove* move, const std::string& why, std::ostream& out) {
  out << "\n" << reason_line(why);
  take_back_pass(scratch, move, out);
  out << "USER.BBS was left unchanged; nobody was deleted.\n";
}

// The swap of a pass that moves nobody: a USER.$$$ that cannot be put in
// place is left for the operator, since it holds every user.
bool swap_in_place(std::ostream& out) {
  std::string err;
  const SwapResult swapped = replace_with_backup(&err);
  out << swap_failure_message(swapped, err);
  return swapped == SwapResult::Done;
}

// The swap of a pass that purges: a swap that does not happen is taken
// back whole, since USER.BBS still holds the purged users.
bool commit_purge(File& scratch, UserMove& move, std::ostream& out) {
  std::string err;
  const CommitResult committed = move.commit(&err);
  if (committed == CommitResult::ReceiverNotSynced || committed == CommitResult::NotSwapped) {
    abandon_pass(scratch, &move, err, out);
    return false;
  }
  // Half done, the journal stays: it tells the next run which file is which.
  out << commit_failure_message(committed, USER_BBS, err);
  return committed == CommitResult::Done;
}

struct LevelCount {
  std::uint32_t users = 0, deleted = 0;
};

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

bool user_is_deleted(const UserRecord& record, const DeleterSettings& settings, std::int32_t today,
                     std::int32_t* age) {
  if (!settings.ignore_credit_debit && (record.credit_cents != 0 || record.debit_cents != 0))
    return false;
  // No slot outside the vocabulary: such a user is kept.
  if (record.privilege < MIN_PRIVILEGE || record.privilege > MAX_PRIVILEGE) return false;
  std::uint16_t days =
      settings.retention_days[static_cast<std::size_t>(record.privilege - MIN_PRIVILEGE)];
  if (days == 0) return false;
  std::int32_t since = days_since_call(
      std::string_view(record.last_call_date.data(), record.last_call_date.size()), today);
  if (age) *age = since;
  return since >= 0 && since > static_cast<std::int32_t>(days);
}

std::vector<std::string> files_of_pass(const DeleterSettings& settings) {
  if (settings.purge_users) return {USER_BBS, USER_OLD};
  return {USER_BBS};
}

NixExit deletion_pass(const DeleterSettings& settings, std::int32_t today, std::ostream& out) {
  File bbs;
  std::uint64_t entry_count = 0;
  if (UserFileCheck check = open_user_file(bbs, &entry_count, out); check != UserFileCheck::Ready)
    return exit_code_of(check);
  // The board may write USER.BBS behind the lock; the swap checks that it did not.
  const RewriteWatch watch = watch_rewrite(USER_BBS, bbs.descriptor(), files_of_pass(settings));

  std::string err;
  File scratch;
  if (!scratch.open(USER_SCRATCH, File::Mode::Create, &err)) {
    out << "Cannot open file USER.$$$!\n" << reason_line(err);
    return NixExit::WriteFailed;
  }
  std::optional<UserMove> move;
  if (settings.purge_users) {
    move.emplace(USER_BBS, USER_OLD);
    if (!move->open_receiver(&err)) {
      out << "Cannot open file USER.OLD!\n" << reason_line(err);
      scratch.close();
      file_io::remove_file(USER_SCRATCH, nullptr);
      return NixExit::WriteFailed;
    }
  }

  std::vector<unsigned char> purged;
  if (!copy_records(bbs, scratch, entry_count, settings, today, out, purged, &err) ||
      (!purged.empty() && !archive_purged(*move, purged, &err))) {
    abandon_pass(scratch, move ? &*move : nullptr, err, out);
    return NixExit::WriteFailed;
  }
  bbs.close();

  if (const std::string refused = swap_refusal(watch); !refused.empty()) {
    out << "\n" << refused;
    take_back_pass(scratch, move ? &*move : nullptr, out);
    return NixExit::NoUserFile;
  }
  out << "\n Renaming..." << std::flush;
  if (!(move ? commit_purge(scratch, *move, out) : swap_in_place(out))) return NixExit::WriteFailed;
  out << " done.\n";
  return NixExit::Done;
}

NixExit dry_run_pass(const DeleterSettings& settings, std::int32_t today, std::ostream& out) {
  File bbs;
  std::uint64_t entry_count = 0;
  if (UserFileCheck check = open_user_file(bbs, &entry_count, out); check != UserFileCheck::Ready)
    return exit_code_of(check);

  std::array<LevelCount, PRIVILEGE_SLOTS> levels{};
  LevelCount other;
  bool heading_shown = false;
  file_io::RecordReader reader(bbs);
  RecordBytes raw{};
  std::string err;
  for (std::uint64_t n = 0; n < entry_count; ++n) {
    const file_io::RecordReader::Next got = reader.next(raw.data(), &err);
    if (got != file_io::RecordReader::Next::Record) {
      if (got == file_io::RecordReader::Next::End)
        err = "USER.BBS ended before record " + std::to_string(n);
      out << "\n" << reason_line(err);
      return NixExit::WriteFailed;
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
    out << std::setw(6) << n << "  " << std::left << std::setw(35)
        << terminal_safe(text_view(record.name)) << "  " << std::setw(11)
        << privilege_label(record.privilege) << "  " << std::setw(19)
        << (date.empty() ? std::string("never called") : terminal_safe(date)) << std::right << "  "
        << std::setw(5) << (never ? std::string("never") : std::to_string(age)) << '\n';
  }
  if (!heading_shown) out << "\nNobody would be deleted.\n";
  print_summary(levels, other, out);
  return NixExit::Done;
}
