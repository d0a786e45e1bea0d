// SPDX-License-Identifier: MIT
#include "sorter/renumber.h"

#include <string>
#include <vector>

#include "common/file_set.h"
#include "common/reason.h"

// Passes the sort's result to data.renumbering in two stages: prepare_renumbering plans before the
// swap, renumber_message_files acts once USER.BBS is replaced. Both need kept_count set, since
// sorted_order is split there: with order 0, 2, 1 and kept_count 2, old_number_at is 0, 2 and left
// is 1.
NewOrder sorted_order_of(const SortData& data) {
  NewOrder order;
  order.old_total = data.record_total;
  order.old_number_at.assign(data.sorted_order.get(), data.sorted_order.get() + data.kept_count);
  order.left.assign(data.sorted_order.get() + data.kept_count,
                    data.sorted_order.get() + data.record_total);
  return order;
}

SorterExit prepare_renumbering(SortData& data, std::ostream& out) {
  std::string why;
  switch (data.renumbering.prepare(sorted_order_of(data), &why)) {
    case MessageRenumbering::Planned::Ready:
    case MessageRenumbering::Planned::NothingToDo:
      // Having nothing to renumber is no failure, so the sort may go on.
      return SorterExit::Done;
    case MessageRenumbering::Planned::NoMemory:
      out << "\nCannot allocate enough memory!\n" << reason_line(why);
      return SorterExit::Refused;
    case MessageRenumbering::Planned::Unreadable:
    case MessageRenumbering::Planned::Invalid:
      out << "\n" << reason_line(why);
      return SorterExit::Refused;
    case MessageRenumbering::Planned::NotWritten:
      out << "\n" << reason_line(why);
      // A failed write has its own exit code, apart from the refusals above.
      return SorterExit::WriteFailed;
  }
  return SorterExit::Refused;
}

// A false return turns an otherwise successful run into exit code Refused in run_sorter.
bool renumber_message_files(SortData& data, std::ostream& out) {
  out << "Renaming #.BBS files... " << std::flush;
  if (data.renumbering.found() == 0) {
    data.renumbering.cancel();
    out << "No files to rename.\n";
    return true;
  }
  out << "found " << data.renumbering.found() << " files... " << std::flush;
  std::vector<std::string> left_behind;
  std::string why;
  switch (data.renumbering.carry_out(&left_behind, &why)) {
    case MessageRenumbering::Outcome::Done:
      out << "done.\n";
      return true;
    case MessageRenumbering::Outcome::LeftBehind:
      out << "\n" << left_behind_message(left_behind, why);
      return false;
    case MessageRenumbering::Outcome::JournalLeft:
      out << "done.\n"
          << reason_line(why) << "The next run removes " << USER_RENUMBER_JOURNAL << ".\n";
      // The files have moved, yet a journal left behind still counts as a failure.
      return false;
  }
  return false;
}
