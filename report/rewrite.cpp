// SPDX-License-Identifier: MIT
#include "report/rewrite.h"

#include <algorithm>

#include "common/board_watch.h"
#include "common/file_io.h"
#include "common/file_set.h"
#include "common/guard.h"
#include "common/renumber.h"
#include "common/user_record.h"

// The records go out straight from where they are, in large batches; the
// disk starts on each batch while the next is handed over, which leaves
// the sync less to wait for.
bool write_scratch(const std::vector<file_io::File::Piece>& records, std::string* err) {
  constexpr std::size_t BATCH = 4096 * RECORD_SIZE;
  file_io::File scratch;
  if (!scratch.open(USER_SCRATCH, file_io::File::Mode::Create, err)) return false;
  std::vector<file_io::File::Piece> batch;
  std::uint64_t written = 0, batched = 0;
  for (std::size_t i = 0; i <= records.size(); ++i) {
    if (i < records.size()) {
      // A long run is cut into batches of its own.
      file_io::File::Piece rest = records[i];
      while (rest.length > 0) {
        const std::size_t n = std::min(rest.length, BATCH - batched);
        batch.push_back({rest.data, n});
        rest = {static_cast<const unsigned char*>(rest.data) + n, rest.length - n};
        batched += n;
        if (batched == BATCH) {
          if (!scratch.append_pieces(batch.data(), batch.size(), err)) return false;
          scratch.start_writeback(written, batched);
          written += batched;
          batch.clear();
          batched = 0;
        }
      }
    } else if (!batch.empty()) {
      if (!scratch.append_pieces(batch.data(), batch.size(), err)) return false;
    }
  }
  return finish_scratch_file(scratch, err);
}

namespace {

// A directory without a USER.BBS gets the new file without a backup.
SwapResult put_in_place(std::string* err) {
  if (file_io::file_exists(USER_BBS)) return replace_with_backup(err);
  if (!file_io::rename_noreplace(USER_SCRATCH, USER_BBS, err)) return SwapResult::Unchanged;
  return file_io::sync_directory(".", err) ? SwapResult::Done : SwapResult::NotDurable;
}

}  // namespace

bool journal_renumbering(MessageRenumbering* renumbering, std::string* err) {
  return renumbering == nullptr ||
         renumbering->journal(err) != MessageRenumbering::Planned::NotWritten;
}

SwapOutcome swap_in(const std::vector<file_io::File::Piece>& records, const char* command,
                    const RewriteWatch& watch, const ReportContext& context,
                    MessageRenumbering* renumbering) {
  std::string err;
  if (!write_scratch(records, &err) || !journal_renumbering(renumbering, &err)) {
    file_io::remove_file(USER_SCRATCH, nullptr);
    context.err << "userbbs " << command << ": " << err << "\nUSER.BBS was left as it was.\n";
    return {};
  }
  if (const std::string refused = swap_refusal(watch); !refused.empty()) {
    if (renumbering) renumbering->cancel();
    file_io::remove_file(USER_SCRATCH, nullptr);
    context.err << refused;
    return {};
  }
  SwapResult swapped = put_in_place(&err);
  // Half done, the journal of the renumbering stays for the next start,
  // which completes the swap and then the renumbering.
  if (swapped == SwapResult::Unchanged && renumbering) renumbering->cancel();
  const bool in_place = swapped == SwapResult::Done || swapped == SwapResult::NotDurable;
  if (swapped != SwapResult::Done) {
    context.err << swap_failure_message(swapped, err);
    return {REPORT_FILE_ERROR, in_place};
  }
  return {REPORT_OK, true};
}

std::string stray_words(std::uint64_t stray, const char* command) {
  return "USER.BBS ends in " + std::to_string(stray) + (stray == 1 ? " byte" : " bytes") +
         " that are no whole record; " +
         (std::string(command) == "import" ? "the import" : command) +
         " drops them (USER.BAK keeps them).\n";
}

bool lock_user_files(DirectoryLock& lock, bool dry_run, const ReportContext& context,
                     RewriteWatch* watch) {
  const BoardWatch board =
      watch_for_board(dry_run ? std::vector<std::string>{} : std::vector<std::string>{USER_BBS});
  const GuardStatus guarded = dry_run ? take_directory_lock(lock, context.out, &board)
                                      : guard_file_set(lock, context.out, &board);
  if (guarded != GuardStatus::Ready) return false;
  // What replaces the file must replace the file as it was here: a caller
  // may register while the new one is written.
  *watch = watch_rewrite(USER_BBS, {USER_BBS});
  return true;
}
