// SPDX-License-Identifier: MIT
// The open user file and the one record the editor holds in memory.
#include "editor/user_file.h"

#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include "common/board_watch.h"
#include "common/file_set.h"
#include "common/move.h"
#include "common/reason.h"
#include "common/text.h"
#include "common/vocabulary.h"
#include "editor/ansi.h"
#include "editor/terminal.h"

namespace {

using file_io::File;

// The editor counts records in 16 signed bits, half the suite's limit.
constexpr std::int16_t MAX_EDITOR_RECORDS = std::numeric_limits<std::int16_t>::max();

// The open file could not be opened: the editor's own words, then why.
void tell_not_opened(EditorState& ed, const std::string& why) {
  ed.text_buffer.format("Error: could not open %s.\n", ed.open_file_name.c_str());
  put_buffer(ed);
  put_text(ed, reason_line(why));
}

std::uint64_t record_offset(std::int16_t n) { return static_cast<std::uint64_t>(n) * RECORD_SIZE; }

// How many whole records the open file holds; none (and why in *err) when
// that is unknown.
std::optional<long> records_held(EditorState& ed, std::string* err) {
  std::uint64_t size = 0;
  if (!ed.user_file.is_open()) {
    *err = "no user file is open";
    return std::nullopt;
  }
  if (!ed.user_file.size(&size, err)) return std::nullopt;
  return static_cast<long>(records_in_size(size));
}

// Step 4 of the rewrite: every record the open file holds goes either to
// the scratch file or, unmarked, to the end of the other file.  A position
// beyond the end of the file is a new record that was never changed; it has
// no contents to move and is left out.
struct RewriteResult {
  bool ok = true;
  std::string err;
  int moved = 0;
};

RewriteResult copy_records(EditorState& ed, File& scratch, File& other) {
  RewriteResult result;
  file_io::RecordReader reader(ed.user_file);
  file_io::RecordWriter kept(scratch, false);
  file_io::RecordWriter moved(other, true);
  RecordBytes bytes{};
  for (std::int16_t n = 0; n < ed.record_count; ++n) {
    const file_io::RecordReader::Next got = reader.next(bytes.data(), &result.err);
    if (got == file_io::RecordReader::Next::Failed) {
      result.ok = false;
      return result;
    }
    if (got == file_io::RecordReader::Next::End) break;
    UserRecord record = decode_record(bytes);
    if (record.status_flags & STATUS_MARK) {
      record.status_flags &= static_cast<std::uint16_t>(~STATUS_MARK);
      encode_record(record, bytes.data());
      if (!moved.put(bytes.data(), &result.err)) {
        result.ok = false;
        return result;
      }
      ++result.moved;
    } else if (!kept.put(bytes.data(), &result.err)) {
      result.ok = false;
      return result;
    }
  }
  if (!kept.flush(&result.err) || !moved.flush(&result.err)) result.ok = false;
  return result;
}

void print_result(EditorState& ed, int moved) {
  const char* word = ed.main_file_mode ? "Purged" : "Transferred";
  if (moved > 0) {
    ed.text_buffer.format("%s %d record%s.\n", word, moved, moved == 1 ? "" : "s");
  } else {
    ed.text_buffer.format("%s 0 records (nothing done).", word);
  }
  put_buffer(ed);
  ed.row19_pending = true;
}

// Takes back what a rewrite that is not going ahead has done: the other
// file gives back what it received (a file that only the rewrite created
// goes again) and the scratch file goes.  Reports whatever could not be
// undone.
void undo_rewrite(EditorState& ed, UserMove& move) {
  std::string err;
  switch (move.roll_back(&err)) {
    case RollbackResult::Restored:
      return;
    case RollbackResult::ReceiverKept:
      // The journal stays: the next start takes them back.
      put_text(ed, reason_line(err) + "The moved records may also be at the end of " +
                       move.receiver_name() + ".\n");
      return;
    case RollbackResult::JournalLeft:
      put_text(ed, reason_line(err));
      return;
  }
}

// The report of a rewrite given up before any file was renamed.
void report_abandoned(EditorState& ed, const std::string& err) {
  // Appended rather than put in front: g++ 12 at -O3 sees an overlap
  // (-Wrestrict) in a text put in front of a temporary string.
  put_text(ed, std::string("\n").append(reason_line(err)));
  put_text(ed, "Nothing was moved; " + ed.open_file_name + " and " + ed.other_file_name +
                   " are as they were.\n");
}

void abandon_rewrite(EditorState& ed, UserMove& move, const std::string& err) {
  report_abandoned(ed, err);
  undo_rewrite(ed, move);
}

// Puts the rewritten file in place; false when it is not.  USER.$$$ and
// the other file are on the disk.  Where the swap does not happen the other
// file gives back the records it received, and USER.$$$ goes too: swapped
// in by hand it would lose them.
bool commit_rewrite(EditorState& ed, UserMove& move, int moved) {
  std::string err;
  const CommitResult committed = move.commit(&err);
  if (committed == CommitResult::ReceiverNotSynced || committed == CommitResult::NotSwapped) {
    abandon_rewrite(ed, move, err);
    return false;
  }
  // Half done, USER.$$$ holds the records that stay, the other file those
  // that moved and the file set aside the whole old one: the journal stays
  // and tells the next start which file is which.
  const std::string said = commit_failure_message(committed, move.rewritten(), err);
  if (!swapped(committed)) {
    put_text(ed, said);
    return false;
  }
  print_result(ed, moved);
  put_text(ed, said);
  return true;
}

// Opens the rewritten file again after a swap, or says why the editor goes
// on without it.
bool reopen_after_swap(EditorState& ed, bool in_place) {
  if (ed.main_file_mode && !in_place && !file_io::file_exists(USER_BBS)) {
    // Reopening would offer to create an empty USER.BBS in place of the
    // half-finished swap; the editor stops with no file open instead.
    ed.record_changed = false;
    return false;
  }
  if (!file_io::file_exists(ed.open_file_name)) {
    tell_not_opened(ed, ed.open_file_name + " is not there after the swap");
    return false;
  }
  const OpenResult reopened = open_user_file(ed);
  // open_user_file is silent about a missing USER.OLD, whose callers report
  // it; here it was there a moment ago, and the editor ends without it.
  if (reopened == OpenResult::Missing)
    tell_not_opened(ed, ed.open_file_name + " is not there after the swap");
  return reopened == OpenResult::Opened;
}

// The body of move_marked_records, run while exits are held back.
bool move_marked_records_held(EditorState& ed) {
  std::string err;
  if (ed.record_changed) {
    // The caller's write-back failed: the rewrite reads every record from
    // the file and would lose the change held in memory.
    put_text(ed, "\nError: the current record could not be saved; nothing done.\n");
    return false;
  }
  // The board holds no lock of the suite's, so it is looked for itself: a
  // caller's record written back after the swap would land in the old file
  // or on another user.
  const RewriteWatch watch = watch_rewrite(ed.open_file_name, ed.user_file.descriptor(),
                                           {ed.open_file_name, ed.other_file_name});
  if (const std::optional<FileHolder> holder = find_holder(watch.held)) {
    put_text(ed, refusal_text(*holder));
    return false;
  }

  File scratch;
  if (!scratch.open(USER_SCRATCH, File::Mode::Create, &err)) {
    put_text(ed, "Error: cannot create scratch file.\n");
    put_text(ed, reason_line(err));
    return false;
  }
  UserMove move(ed.open_file_name, ed.other_file_name);
  if (!move.open_receiver(&err)) {
    ed.text_buffer.format("Error: cannot open/create %s.\n", ed.other_file_name.c_str());
    put_buffer(ed);
    put_text(ed, reason_line(err));
    scratch.close();
    file_io::remove_file(USER_SCRATCH, &err);
    return false;
  }
  // On the disk before the first record is appended: a crash from then
  // until the swap is done would otherwise leave the moved records in both
  // files.
  if (!move.begin(&err)) {
    scratch.close();
    abandon_rewrite(ed, move, err);
    return false;
  }

  RewriteResult rewrite = copy_records(ed, scratch, move.receiver());
  // Synced before any name changes: after the swap the records that stay
  // exist nowhere else.
  if (rewrite.ok && rewrite.moved > 0) {
    rewrite.ok = finish_scratch_file(scratch, &rewrite.err, ed.open_file_name);
  }
  scratch.close();
  if (!rewrite.ok) {
    abandon_rewrite(ed, move, rewrite.err);
    return false;
  }

  if (rewrite.moved == 0) {
    if (!move.finish_without_moving(&err)) put_text(ed, reason_line(err));
    print_result(ed, 0);
    load_record(ed, ed.current_index);
    return true;
  }

  if (const std::string refused = swap_refusal(watch); !refused.empty()) {
    put_text(ed, "\n" + refused);
    undo_rewrite(ed, move);
    return false;
  }
  close_user_files(ed);
  const bool in_place = commit_rewrite(ed, move, rewrite.moved);
  return reopen_after_swap(ed, in_place);
}

}  // namespace

OpenResult open_user_file(EditorState& ed) {
  std::string err;
  ed.user_file.close();
  if (ed.user_file.open(ed.open_file_name, File::Mode::ReadWrite, &err)) {
    // Records edited and transferred out of an archive that another
    // account could have planted would go into USER.BBS.
    if (!ed.main_file_mode && !archive_is_trusted(ed.user_file, &err)) {
      ed.user_file.close();
      tell_not_opened(ed, err);
      return OpenResult::NotOpened;
    }
    std::uint64_t size = 0;
    if (!ed.user_file.size(&size, &err)) {
      ed.user_file.close();
      tell_not_opened(ed, err);
      return OpenResult::NotOpened;
    }
    const std::uint64_t count = records_in_size(size);
    if (count > static_cast<std::uint64_t>(MAX_EDITOR_RECORDS)) {
      ed.user_file.close();
      ed.text_buffer.format("Error: %s holds %llu records; the editor handles at most %d.\n",
                            ed.open_file_name.c_str(), static_cast<unsigned long long>(count),
                            MAX_EDITOR_RECORDS);
      put_buffer(ed);
      return OpenResult::NotOpened;
    }
    ed.record_count = static_cast<std::int16_t>(count);
    ed.text_buffer.format("File size is %d records.\n", ed.record_count);
    put_buffer(ed);
    if (ed.record_count != 0 && !load_record(ed, 0, &err)) {
      ed.user_file.close();
      ed.text_buffer.format("Error: could not read %s.\n", ed.open_file_name.c_str());
      put_buffer(ed);
      put_text(ed, reason_line(err));
      return OpenResult::NotOpened;
    }
  } else if (ed.user_file.refused()) {
    tell_not_opened(ed, err);
    return ed.main_file_mode ? OpenResult::Failed : OpenResult::NotOpened;
  } else if (!file_io::file_exists(ed.open_file_name)) {
    // A missing USER.OLD is the caller's to report.
    if (!ed.main_file_mode) return OpenResult::Missing;
    ed.text_buffer.format("%s not found. Create a new one? ", ed.open_file_name.c_str());
    put_buffer(ed);
    if (!ask_yes_no(ed)) return OpenResult::NotOpened;
    if (!ed.user_file.open(ed.open_file_name, File::Mode::Create, &err)) {
      tell_not_opened(ed, err);
      return OpenResult::Failed;
    }
    ed.record_count = 0;
  } else {
    // It is there but cannot be used (no permission, a directory, a disk
    // error): creating it anew would destroy it.
    tell_not_opened(ed, err);
    return ed.main_file_mode ? OpenResult::Failed : OpenResult::NotOpened;
  }

  ed.quit_requested = false;
  ed.expanded = ed.start_expanded;
  if (ed.record_count == 0) append_record(ed);
  ed.current_index = 0;
  return OpenResult::Opened;
}

std::optional<UserRecord> read_record(EditorState& ed, std::int16_t n, std::string* err) {
  std::string ignored;
  if (!err) err = &ignored;
  if (!ed.user_file.is_open() || n < 0) {
    *err = "no user file is open";
    return std::nullopt;
  }
  RecordBytes bytes{};
  std::size_t got = 0;
  if (!ed.user_file.read_at(record_offset(n), bytes.data(), bytes.size(), &got, err))
    return std::nullopt;
  if (got != bytes.size()) {
    *err = ed.open_file_name + " ends before record " + std::to_string(n) + " is whole";
    return std::nullopt;
  }
  return decode_record(bytes);
}

bool load_record(EditorState& ed, std::int16_t n, std::string* err) {
  std::optional<UserRecord> record = read_record(ed, n, err);
  if (!record) return false;
  ed.current_index = n;
  ed.current_record = *record;
  ed.record_changed = false;
  return true;
}

bool record_in_file(EditorState& ed, std::int16_t n) {
  std::string err;
  const std::optional<long> held = records_held(ed, &err);
  return held && n >= 0 && n < *held;
}

bool save_record(EditorState& ed, std::int16_t n, const UserRecord& record) {
  std::string err;
  // New records that were never changed are not in the file; when a later
  // one is written first, they go in as the blank records they are, so
  // that no hole of zero bytes stands for a user.
  const std::optional<long> held = records_held(ed, &err);
  bool ok = held.has_value();
  for (long k = held.value_or(0); ok && k < n; ++k) {
    const RecordBytes blank = encode_record(new_user_record());
    ok = ed.user_file.write_at(static_cast<std::uint64_t>(k) * RECORD_SIZE, blank.data(),
                               blank.size(), &err);
  }
  if (ok) {
    const RecordBytes bytes = encode_record(record);
    ok = ed.user_file.write_at(record_offset(n), bytes.data(), bytes.size(), &err);
  }
  if (ok) return true;
  // Formatted whole: a long reason would be cut short in text_buffer.
  show_message(ed, "Error: could not save record " + std::to_string(n) + " (" + terminal_safe(err) +
                       ").");
  put_newline(ed);
  return false;
}

void write_back(EditorState& ed) {
  if (!ed.record_changed) return;
  // When the write fails the change stays in memory, and record_changed
  // tells every caller that it is still unsaved.
  if (save_record(ed, ed.current_index, ed.current_record)) ed.record_changed = false;
}

void append_record(EditorState& ed) {
  if (ed.record_count == MAX_EDITOR_RECORDS) {
    ed.text_buffer.format("Error: %s cannot hold more than %d records.", ed.open_file_name.c_str(),
                          MAX_EDITOR_RECORDS);
    show_message(ed);
    put_newline(ed);
    return;
  }
  ed.current_index = ed.record_count;
  ++ed.record_count;
  ed.current_record = new_user_record();
  // A blank record has nothing to save until one of its fields changes.
  ed.record_changed = false;
}

bool move_marked_records(EditorState& ed) {
  // A purge or transfer runs to its end once it has begun: an exit raised by
  // its output takes effect after the files are consistent again.
  CriticalSection section(ed);
  const bool result = move_marked_records_held(ed);
  section.end();
  return result;
}

void close_user_files(EditorState& ed) { ed.user_file.close(); }
