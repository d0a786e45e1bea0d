// SPDX-License-Identifier: MIT
#include "report/renumbering.h"

#include <algorithm>

#include "common/file_set.h"
#include "common/user_record.h"

// Builds pairing.old_of_new and row_of_new in step, one entry of each per new record, and collects
// every problem instead of stopping at the first. With 4 old records and rows giving 2, nothing
// and 0, old_of_new becomes 2, 0, -1, row_of_new becomes 0, 2, 1, and records 1 and 3 leave. The
// order is complete only when this returns true, since rows with a problem may be missing from it.
bool plan_import_order(const std::vector<RowFacts>& rows, std::size_t old_count, bool no_user_file,
                       ImportOrder* order, std::vector<std::string>* problems) {
  // With no old file every row counts as a new user, even one that gives its number, and nobody
  // can leave.
  if (no_user_file) {
    bool ok = true;
    for (std::size_t i = 0; i < rows.size(); ++i) {
      if (rows[i].given >= 0 && static_cast<std::size_t>(rows[i].given) != i) {
        ok = false;
        problems->push_back("line " + std::to_string(rows[i].line) + ", record: is " +
                            std::to_string(rows[i].given) + " but the row is record " +
                            std::to_string(i) +
                            "; with no USER.BBS the rows are the users in their order");
      }
      order->pairing.old_of_new.push_back(-1);
      order->row_of_new.push_back(i);
    }
    return ok;
  }
  // Holds, for each old record, the line that claimed it, with 0 for not claimed yet. This relies
  // on row.line never being 0.
  std::vector<std::int32_t> line_of_old(old_count, 0);
  std::vector<std::size_t> new_users;
  order->pairing.old_of_new.reserve(rows.size());
  order->row_of_new.reserve(rows.size());
  bool ok = true;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const RowFacts& row = rows[i];
    const auto where = [&] { return "line " + std::to_string(row.line) + ", record: "; };
    if (row.given < 0) {
      // New users are set aside so that they land after all rows with a number, wherever they
      // stand in the input.
      new_users.push_back(i);
    } else if (static_cast<std::size_t>(row.given) >= old_count) {
      ok = false;
      problems->push_back(where() + std::to_string(row.given) + " is beyond USER.BBS, " +
                          (old_count == 0
                               ? std::string("which holds no users")
                               : "whose last record is " + std::to_string(old_count - 1)) +
                          "; leave it empty for a new user");
    } else if (int& first = line_of_old[static_cast<std::size_t>(row.given)]; first != 0) {
      ok = false;
      problems->push_back(where() + std::to_string(row.given) + " is given twice, first on line " +
                          std::to_string(first));
    } else {
      first = row.line;
      order->pairing.old_of_new.push_back(row.given);
      order->row_of_new.push_back(i);
    }
  }
  // Appended in input order, so new users keep their order among themselves.
  for (std::size_t i : new_users) {
    order->pairing.old_of_new.push_back(-1);
    order->row_of_new.push_back(i);
  }
  // An old record that no row claimed belongs to a user who leaves. Walking upwards keeps the list
  // in ascending order.
  for (std::size_t n = 0; n < old_count; ++n)
    if (line_of_old[n] == 0) order->pairing.left.push_back(static_cast<std::uint32_t>(n));
  return ok;
}

// New users alone move nothing: old_of_new of 0, 1, -1 with nobody leaving gives false, while 1, 0
// gives true because both users change places.
bool moves_message_files(const ImportOrder& order) {
  if (!order.left.empty()) return true;
  for (std::size_t k = 0; k < order.pairing.old_of_new.size(); ++k) {
    const std::int32_t old = order.pairing.old_of_new[k];
    if (old >= 0 && static_cast<std::size_t>(old) != k) return true;
  }
  return false;
}

// Record numbers are narrowed to 16 bits here, so they must fit. The -1 of a new user has to be
// turned into NEW_USER before that, not cast.
NewOrder new_order_of(const ImportOrder& order, std::size_t old_count) {
  NewOrder renumbered;
  renumbered.old_total = static_cast<std::uint32_t>(old_count);
  renumbered.old_number_at.reserve(order.pairing.old_of_new.size());
  for (std::int32_t old : order.pairing.old_of_new)
    renumbered.old_number_at.push_back(old < 0 ? NEW_USER : static_cast<std::uint16_t>(old));
  for (std::uint32_t old : order.left) renumbered.left.push_back(static_cast<std::uint16_t>(old));
  return renumbered;
}

namespace {

// " (Greta Thompson)": the user whose old record number the file bears.
std::string owner_of(const std::string& file, std::string_view old_records) {
  // The number in the file name is an old record number, so old_records must be the records from
  // before the rewrite.
  const auto n = static_cast<std::size_t>(message_file_number(file));
  return " (" + shown_name(record_at(old_records, n)) + ")";
}

// In the order of their numbers, whatever order the folder lists them in.
std::vector<std::string> sorted_names(std::vector<std::string> names) {
  // Comparing by number puts 9.BBS before 10.BBS, which plain text order would not. Equal numbers
  // fall back to the text, so the result does not depend on the order given.
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    const long x = message_file_number(a), y = message_file_number(b);
    return x != y ? x < y : a < b;
  });
  return names;
}

struct FileCounts {
  std::size_t moved = 0, deleted = 0;
};

FileCounts counts_of(const RenumberPlan& plan) {
  FileCounts counts;
  // The conditional yields the counter itself, not a copy, so the increment lands on the chosen
  // member.
  for (const RenumberStep& step : plan.steps) ++(step.remove ? counts.deleted : counts.moved);
  return counts;
}

// "Message files: 3 renamed, 1 deleted.\n", leaving out what is 0.
std::string counted_line(const std::vector<std::pair<std::size_t, const char*>>& parts) {
  // Text still empty means that no part has been written, which picks the opening words over a
  // comma. Counts of 3 renamed and 0 deleted give "Message files: 3 renamed." and a line break;
  // when all are 0 the result is empty, without even the full stop.
  std::string text;
  for (const auto& [n, what] : parts) {
    if (n == 0) continue;
    text += (text.empty() ? "Message files: " : ", ") + std::to_string(n) + " " + what;
  }
  return text.empty() ? text : text + ".\n";
}

}  // namespace

void add_message_file_lines(const RenumberPlan& plan, std::string_view old_records,
                            std::size_t lines_kept, ChangeReport* report) {
  // Steps are told in the order of the plan, and files that stay behind come after them, sorted.
  // add_change_line gets lines_kept for each line, so the cap is applied there and not here.
  for (const RenumberStep& step : plan.steps) {
    const std::string owner = owner_of(step.old_name, old_records);
    add_change_line(report, lines_kept,
                    step.remove ? "message file " + step.old_name + owner +
                                      " is deleted, as its user leaves"
                                : "message file " + step.old_name + " -> " + step.new_name + owner);
  }
  for (const std::string& name : sorted_names(plan.stays))
    add_change_line(report, lines_kept,
                    "message file " + name + owner_of(name, old_records) +
                        " cannot follow its user");
}

std::string message_files_to_change(const RenumberPlan& plan) {
  // The steps hold only renames and deletions; files that cannot follow are in plan.stays and are
  // counted separately.
  const FileCounts counts = counts_of(plan);
  return counted_line({{counts.moved, "to rename"},
                       {counts.deleted, "to delete"},
                       {plan.stays.size(), "cannot follow"}});
}

// Leaves out plan.stays, as these words tell only what was done.
std::string message_files_changed(const RenumberPlan& plan) {
  const FileCounts counts = counts_of(plan);
  return counted_line({{counts.moved, "renamed"}, {counts.deleted, "deleted"}});
}

std::string files_that_cannot_follow(const RenumberPlan& plan) {
  if (plan.stays.empty()) return "";
  const std::vector<std::string> stays = sorted_names(plan.stays);
  const std::size_t n = stays.size();
  std::string names;
  // At most five names are spelled out, lowest numbers first. With 7 files the list shows five and
  // ends in " and 2 more".
  for (std::size_t i = 0; i < n && i < 5; ++i) names += (i ? ", " : "") + stays[i];
  if (n > 5) names += " and " + std::to_string(n - 5) + " more";
  return std::to_string(n) +
         (n == 1 ? " message file cannot follow its user ("
                 : " message files cannot follow their users (") +
         names +
         "): a user with more than one message file, or a name that another file holds, stops them; move those "
         "files out of the way";
}

// Runs the planned renumbering and turns its outcome into words and an exit code. It belongs after
// the new user file is in place, because the files take the numbers their users have there.
int carry_out_renumbering(MessageRenumbering& renumbering, const ReportContext& context) {
  std::vector<std::string> left_behind;
  std::string err;
  switch (renumbering.carry_out(&left_behind, &err)) {
    case MessageRenumbering::Outcome::Done:
      context.out << message_files_changed(renumbering.planned());
      return REPORT_OK;
    case MessageRenumbering::Outcome::LeftBehind:
      // No counts are printed here, since the plan's totals would claim renames and deletions that
      // may not have happened.
      context.err << left_behind_message(left_behind, err);
      return REPORT_FILE_ERROR;
    case MessageRenumbering::Outcome::JournalLeft:
      // The counts still go out as for a finished run, and only then the error about the journal.
      // The exit code reports a file error all the same.
      context.out << message_files_changed(renumbering.planned());
      context.err << "userbbs import: " << err << "\nThe next run removes " << USER_RENUMBER_JOURNAL
                  << ".\n";
      return REPORT_FILE_ERROR;
  }
  // Reached only if the outcome is none of the cases above; it then counts as a failure.
  return REPORT_FILE_ERROR;
}
