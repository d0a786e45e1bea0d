// SPDX-License-Identifier: MIT
#include "sorter/run_sorter.h"

#include "common/board_watch.h"
#include "common/command_line.h"
#include "common/text.h"
#include "common/guard.h"
#include "common/version.h"

#include "sorter/load_and_sort.h"
#include "sorter/options.h"
#include "sorter/renumber.h"
#include "sorter/write_sorted_file.h"

SorterExit run_sorter(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  switch (classify_first_argument(args)) {
    case FirstArgument::Help:
      show_sorter_usage(out);
      return SorterExit::Done;
    case FirstArgument::Version:
      out << version_line("RAV_TESK") << '\n';
      return SorterExit::Done;
    case FirstArgument::Run:
      break;
  }
  print_sorter_banner(out);

  SorterSettings settings;
  for (const std::string& argument : args) {
    if (!parse_sort_argument(argument, settings, err)) return SorterExit::Refused;
  }
  if (!settings.given_keys.empty()) settings.sort_keys = fold_upper(settings.given_keys);

  // Held until the message files have followed their users: a second
  // program on the same files would write into the ones this run replaces.
  // Nor may the board hold the files the run changes.
  DirectoryLock lock;
  const BoardWatch board = watch_for_board(files_of_sort(settings));
  if (guard_file_set(lock, out, &board) != GuardStatus::Ready) return SorterExit::CannotStart;

  SortData data;
  SorterExit code = load_and_sort(settings, data, out, err);
  // A sorted file that took the place of USER.BBS needs its message files
  // moved even when the swap reported trouble afterwards.
  if (!data.rewritten || !settings.renumber_files) return code;
  bool renumbered = renumber_message_files(data, out);
  if (code != SorterExit::Done) return code;
  return renumbered ? SorterExit::Done : SorterExit::Refused;
}
