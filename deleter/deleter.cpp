// SPDX-License-Identifier: MIT
#include "deleter/deleter.h"

#include "common/board_watch.h"
#include "common/guard.h"
#include "common/move.h"
#include "common/move_journal.h"
#include "common/renumber.h"
#include "common/version.h"

#include "deleter/options.h"
#include "deleter/pass.h"

NixExit run_deleter(const std::vector<std::string>& args, std::int32_t today, std::ostream& out,
                    std::ostream& err) {
  switch (classify_first_argument(args)) {
    case FirstArgument::Help:
      print_help(out);
      return NixExit::Done;
    case FirstArgument::Version:
      out << version_line("RAV_NIX") << '\n';
      return NixExit::Done;
    case FirstArgument::Run:
      break;
  }
  print_banner(out);
  DeleterSettings settings;
  for (const std::string& argument : args) {
    if (parse_argument(argument, settings) != ArgumentStatus::Ok) {
      out.flush();
      err << MIXED_SYNTAX_MESSAGE;
      return NixExit::NothingToDo;
    }
  }
  echo_settings(settings, out);
  // Held until the pass has swapped the new file in: a second program on
  // the same files would write into the ones this pass is replacing.
  DirectoryLock lock;
  if (settings.dry_run) {
    // A dry run changes no file, not even to finish an interrupted swap.
    const BoardWatch lock_only = watch_for_board({});
    if (take_directory_lock(lock, out, &lock_only) != GuardStatus::Ready)
      return NixExit::NoUserFile;
    if (move_journal_present()) {
      out << "A move of users to USER.OLD was interrupted (USER.$MV); a run without -N first "
             "takes it back or finishes it.\n";
      return NixExit::NoUserFile;
    }
    if (renumbering_journal_present()) {
      out << "A renaming of the message files was interrupted (USER.$RN); a run without -N "
             "finishes it first.\n";
      return NixExit::NoUserFile;
    }
    if (swap_was_interrupted()) {
      out << "USER.BBS is missing after an interrupted update; a run without -N completes it "
             "first (USER.$$$ becomes USER.BBS, the previous file stays USER.BAK).\n";
      return NixExit::NoUserFile;
    }
    return dry_run_pass(settings, today, out);
  }
  // Nor may the board hold the files the pass changes.
  const BoardWatch board = watch_for_board(files_of_pass(settings));
  if (guard_file_set(lock, out, &board) != GuardStatus::Ready) return NixExit::NoUserFile;
  return deletion_pass(settings, today, out);
}
