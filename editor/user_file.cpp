// The open user file and the one record the editor holds in memory.
#include "editor/user_file.h"

#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include "common/move_journal.h"
#include "common/vocabulary.h"
#include "editor/ansi.h"
#include "editor/terminal.h"

namespace {

using file_io::File;

constexpr std::int16_t MAX_RECORDS = std::numeric_limits<std::int16_t>::max();

std::uint64_t record_offset(std::int16_t n) {
  return static_cast<std::uint64_t>(n) * RECORD_SIZE;
}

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
    int got = reader.next(bytes.data(), &result.err);
    if (got < 0) {
      result.ok = false;
      return result;
    }
    if (got == 0) break;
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

// What the other file was before the rewrite appended to it.
struct OtherFileBefore {
  std::string name;
  bool existed = false;
  std::uint64_t length = 0;
};

void report_journal_left(EditorState& ed, const std::string& err) {
  ed.text_buffer.format("Error: %s.\n", err.c_str());
  put_buffer(ed);
}

// Takes back what a rewrite that is not going ahead has appended to the
// other file (a file that only the rewrite created goes again), and removes
// the scratch file unless keep_scratch.  Reports whatever could not be
// undone.
void undo_rewrite(EditorState& ed, const OtherFileBefore& before, bool keep_scratch) {
  std::string err;
  bool restored = false;
  if (before.existed) {
    File other;
    restored = other.open(before.name, File::Mode::ReadWrite, &err) &&
               other.truncate(before.length, &err) && other.sync(&err);
  } else {
    bool missing = false;
    restored = file_io::remove_file(before.name, &err, &missing) || missing;
  }
  if (!restored) {
    ed.text_buffer.format("Error: %s.\n", err.c_str());
    put_buffer(ed);
    // The journal stays: the next start takes them back.
    ed.text_buffer.format("The moved records may also be at the end of %s.\n",
                          before.name.c_str());
    put_buffer(ed);
  }
  if (!keep_scratch) file_io::remove_file(USER_SCRATCH, &err);
  if (restored && !end_move(&err)) report_journal_left(ed, err);
}

// The report of a rewrite given up before any file was renamed.
void report_abandoned(EditorState& ed, const std::string& err) {
  ed.text_buffer.format("\nError: %s.\n", err.c_str());
  put_buffer(ed);
  ed.text_buffer.format("Nothing was moved; %s and %s are as they were.\n",
                        ed.open_file_name.c_str(), ed.other_file_name.c_str());
  put_buffer(ed);
}

// How a swap ended: 0 in place, 1 not; and a warning to print after the
// result line of a swap that happened.
struct SwapOutcome {
  int status = 0;
  std::string warning;
};

void report_error(EditorState& ed, const std::string& err) {
  ed.text_buffer.format("\nError: %s.\n", err.c_str());
  put_buffer(ed);
}

// The purge's swap: USER.$$$ becomes USER.BBS, the old one USER.BAK.  When
// the swap does not happen, USER.OLD gives back what it received, so every
// record stays in exactly one of the two user files.
SwapOutcome swap_main_file(EditorState& ed, const OtherFileBefore& other) {
  std::string err;
  SwapResult swap = replace_with_backup(&err);
  switch (swap) {
    case SwapResult::Done:
      if (!end_move(&err)) return {0, "\nError: " + err + ".\n"};
      return {};
    case SwapResult::NotDurable:
    {
      SwapOutcome outcome{0, swap_failure_message(swap, err)};
      end_move(&err);  // the warning already says the swap may not last
      return outcome;
    }
    case SwapResult::Unchanged:
      // A USER.$$$ without the moved records, left for the operator to
      // swap in by hand, would lose them once USER.OLD has given them back;
      // the whole rewrite is taken back.
      report_abandoned(ed, err);
      undo_rewrite(ed, other, false);
      return {1, ""};
    case SwapResult::HalfDone:
      // USER.$$$ holds the records that stay, USER.OLD those that moved and
      // USER.BAK the whole old file: finishing the rename completes the
      // purge, so USER.OLD keeps what it received.  The journal stays and
      // tells the next start which file is which.
      put_text(ed, swap_failure_message(swap, err));
      return {1, ""};
  }
  return {1, ""};
}

// The transfer's swap: USER.$$$ becomes USER.OLD, without a backup.  The
// old USER.OLD is renamed aside first and deleted only once the new one has
// its name, so that at no moment a record is missing from every file.
SwapOutcome swap_old_file(EditorState& ed, const OtherFileBefore& other) {
  std::string err;
  file_io::remove_file(USER_OLD_ASIDE, &err);
  // Where the swap does not happen, USER.BBS gives back the records it
  // received, and USER.$$$ (the archive without them) goes too: swapped in
  // by hand it would lose them.
  if (!file_io::rename_noreplace(USER_OLD, USER_OLD_ASIDE, &err)) {
    report_abandoned(ed, err);
    undo_rewrite(ed, other, false);
    return {1, ""};
  }
  if (!file_io::rename_noreplace(USER_SCRATCH, USER_OLD, &err)) {
    std::string why;
    if (file_io::rename_noreplace(USER_OLD_ASIDE, USER_OLD, &why)) {
      report_abandoned(ed, err);
      undo_rewrite(ed, other, false);
    } else {
      report_error(ed, err);
      // USER.BBS holds the transferred records and USER.$$$ the rest; the
      // old archive is kept under its other name.
      ed.text_buffer.format("%s is missing: the old contents are in %s, the new contents in %s.\n",
                            USER_OLD.c_str(), USER_OLD_ASIDE.c_str(), USER_SCRATCH.c_str());
      put_buffer(ed);
    }
    return {1, ""};
  }
  SwapOutcome outcome;
  // The journal goes before the old archive: a crash between the two then
  // leaves nothing but a file that the next transfer deletes anyway.
  if (!end_move(&err)) {
    outcome.warning = "\nError: " + err + ".\n";
  } else if (!file_io::remove_file(USER_OLD_ASIDE, &err)) {
    outcome.warning = "\nError: " + err + ".\n";
  } else if (!file_io::sync_directory(".", &err)) {
    outcome.warning = "\nError: " + err + ".\n" + USER_OLD +
                      " was replaced, but the change may not survive a power loss.\n";
  }
  return outcome;
}

// The body of move_marked_records, run while exits are held back.
int move_marked_records_held(EditorState& ed) {
  std::string err;
  if (ed.record_changed) {
    // The caller's write-back failed: the rewrite reads every record from
    // the file and would lose the change held in memory.
    put_text(ed, "\nError: the current record could not be saved; nothing done.\n");
    return 1;
  }

  File scratch;
  if (!scratch.open(USER_SCRATCH, File::Mode::Create, &err)) {
    put_text(ed, "Error: cannot create scratch file.\n");
    return 1;
  }
  File other;
  OtherFileBefore before{ed.other_file_name, file_io::file_exists(ed.other_file_name), 0};
  if (!other.open(ed.other_file_name, File::Mode::Append, &err) ||
      !cut_partial_record(other, &before.length, &err)) {
    other.close();
    if (!before.existed) file_io::remove_file(ed.other_file_name, nullptr);
    ed.text_buffer.format("Error: cannot open/create %s.\n", ed.other_file_name.c_str());
    put_buffer(ed);
    scratch.close();
    file_io::remove_file(USER_SCRATCH, &err);
    return 1;
  }
  // On the disk before the first record is appended: a crash from then
  // until the swap is done would otherwise leave the moved records in both
  // files.
  MoveJournal journal = move_out_of(ed.open_file_name, before.name, before.existed, before.length);
  if (!begin_move(&journal, &err)) {
    other.close();
    scratch.close();
    report_abandoned(ed, err);
    undo_rewrite(ed, before, false);
    return 1;
  }

  RewriteResult rewrite = copy_records(ed, scratch, other);
  // Both files must be on the disk before any name changes: after the swap
  // the moved records exist nowhere else.
  if (rewrite.ok && rewrite.moved > 0) {
    rewrite.ok = other.sync(&rewrite.err) && finish_scratch_file(scratch, &rewrite.err);
  }
  other.close();
  scratch.close();
  if (!rewrite.ok) {
    report_abandoned(ed, rewrite.err);
    undo_rewrite(ed, before, false);
    return 1;
  }

  if (rewrite.moved == 0) {
    file_io::remove_file(USER_SCRATCH, &err);
    if (!end_move(&err)) report_journal_left(ed, err);
    print_result(ed, 0);
    load_record(ed, ed.current_index);
    return 0;
  }

  close_user_files(ed);
  const SwapOutcome swap = ed.main_file_mode ? swap_main_file(ed, before) : swap_old_file(ed, before);
  if (swap.status == 0) {
    print_result(ed, rewrite.moved);
    put_text(ed, swap.warning);
  }
  if (ed.main_file_mode && swap.status != 0 && !file_io::file_exists(USER_BBS)) {
    // Reopening would offer to create an empty USER.BBS in place of the
    // half-finished swap; the editor stops with no file open instead.
    ed.record_changed = false;
    return 1;
  }
  if (!file_io::file_exists(ed.open_file_name)) {
    ed.text_buffer.format("Error: could not open %s.\n", ed.open_file_name.c_str());
    put_buffer(ed);
    return 1;
  }
  const OpenResult reopened = open_user_file(ed);
  // open_user_file is silent about USER.OLD, whose callers report it
  // missing; here it was there a moment ago, and the editor ends without it.
  if (reopened != OpenResult::Opened && !ed.main_file_mode) {
    ed.text_buffer.format("Error: could not open %s.\n", ed.open_file_name.c_str());
    put_buffer(ed);
  }
  return reopened == OpenResult::Opened ? 0 : 1;
}

}  // namespace

OpenResult open_user_file(EditorState& ed) {
  std::string err;
  ed.user_file.close();
  if (ed.user_file.open(ed.open_file_name, File::Mode::ReadWrite, &err)) {
    std::uint64_t size = 0;
    if (!ed.user_file.size(&size, &err)) {
      ed.user_file.close();
      ed.text_buffer.format("Error: could not open %s.\n", ed.open_file_name.c_str());
      put_buffer(ed);
      return OpenResult::NotOpened;
    }
    const std::uint64_t count = records_in_size(size);
    if (count > static_cast<std::uint64_t>(MAX_RECORDS)) {
      ed.user_file.close();
      ed.text_buffer.format("Error: %s holds %llu records; the editor handles at most %d.\n",
                            ed.open_file_name.c_str(), static_cast<unsigned long long>(count),
                            MAX_RECORDS);
      put_buffer(ed);
      return OpenResult::NotOpened;
    }
    ed.record_count = static_cast<std::int16_t>(count);
    ed.text_buffer.format("File size is %d records.\n", ed.record_count);
    put_buffer(ed);
    if (ed.record_count != 0 && !load_record(ed, 0)) {
      ed.user_file.close();
      ed.text_buffer.format("Error: could not read %s.\n", ed.open_file_name.c_str());
      put_buffer(ed);
      return OpenResult::NotOpened;
    }
  } else if (!ed.main_file_mode) {
    return OpenResult::NotOpened;
  } else if (file_io::file_exists(ed.open_file_name)) {
    // It is there but cannot be used (no permission, a directory, a disk
    // error): creating it anew would destroy it.
    ed.text_buffer.format("Error: could not open %s.\n", ed.open_file_name.c_str());
    put_buffer(ed);
    return OpenResult::Failed;
  } else {
    ed.text_buffer.format("%s not found. Create a new one? ", ed.open_file_name.c_str());
    put_buffer(ed);
    if (!ask_yes_no(ed)) return OpenResult::NotOpened;
    if (!ed.user_file.open(ed.open_file_name, File::Mode::Create, &err)) {
      ed.text_buffer.format("Error: could not open %s.\n", ed.open_file_name.c_str());
      put_buffer(ed);
      return OpenResult::Failed;
    }
    ed.record_count = 0;
  }

  ed.quit_requested = false;
  ed.expanded = ed.start_expanded;
  if (ed.record_count == 0) append_record(ed);
  ed.current_index = 0;
  return OpenResult::Opened;
}

std::optional<UserRecord> read_record(EditorState& ed, std::int16_t n) {
  if (!ed.user_file.is_open() || n < 0) return std::nullopt;
  RecordBytes bytes{};
  std::size_t got = 0;
  std::string err;
  if (!ed.user_file.read_at(record_offset(n), bytes.data(), bytes.size(), &got, &err) ||
      got != bytes.size())
    return std::nullopt;
  return decode_record(bytes);
}

bool load_record(EditorState& ed, std::int16_t n) {
  std::optional<UserRecord> record = read_record(ed, n);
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
  ed.text_buffer.format("Error: could not save record %d (%s).", n, err.c_str());
  show_message(ed);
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
  if (ed.record_count == MAX_RECORDS) {
    ed.text_buffer.format("Error: %s cannot hold more than %d records.", ed.open_file_name.c_str(),
                          MAX_RECORDS);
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

int move_marked_records(EditorState& ed) {
  // A purge or transfer runs to its end once it has begun: an exit raised by
  // its output takes effect after the files are consistent again.
  begin_critical(ed);
  int result = move_marked_records_held(ed);
  end_critical(ed);
  return result;
}

void close_user_files(EditorState& ed) { ed.user_file.close(); }
