// SPDX-License-Identifier: MIT
#include "report/renumbering.h"

#include "common/file_io.h"
#include "common/file_set.h"

bool plan_renumbering(const std::vector<RowFacts>& rows, std::size_t old_count, bool no_user_file,
                      RenumberPlan* plan, std::vector<std::string>* problems) {
  if (no_user_file) {
    bool ok = true;
    for (std::size_t i = 0; i < rows.size(); ++i) {
      if (rows[i].given >= 0 && static_cast<std::size_t>(rows[i].given) != i) {
        ok = false;
        problems->push_back("line " + std::to_string(rows[i].line) + ", record: is " + std::to_string(rows[i].given) +
                            " but the row is record " + std::to_string(i) +
                            "; with no USER.BBS the rows are the users in their order");
      }
      plan->pairing.old_of_new.push_back(-1);
      plan->row_of_new.push_back(i);
    }
    return ok;
  }
  std::vector<std::int32_t> line_of_old(old_count, 0);
  std::vector<std::size_t> new_users;
  bool ok = true;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const RowFacts& row = rows[i];
    const auto where = [&] { return "line " + std::to_string(row.line) + ", record: "; };
    if (row.given < 0) {
      new_users.push_back(i);
    } else if (static_cast<std::size_t>(row.given) >= old_count) {
      ok = false;
      problems->push_back(where() + std::to_string(row.given) + " is beyond USER.BBS, " +
                          (old_count == 0 ? std::string("which holds no users")
                                          : "whose last record is " + std::to_string(old_count - 1)) +
                          "; leave it empty for a new user");
    } else if (int& first = line_of_old[static_cast<std::size_t>(row.given)]; first != 0) {
      ok = false;
      problems->push_back(where() + std::to_string(row.given) + " is given twice, first on line " +
                          std::to_string(first));
    } else {
      first = row.line;
      plan->pairing.old_of_new.push_back(row.given);
      plan->row_of_new.push_back(i);
    }
  }
  for (std::size_t i : new_users) {
    plan->pairing.old_of_new.push_back(-1);
    plan->row_of_new.push_back(i);
  }
  for (std::size_t n = 0; n < old_count; ++n)
    if (line_of_old[n] == 0) plan->pairing.left.push_back(static_cast<std::uint32_t>(n));
  return ok;
}

bool moves_message_files(const RenumberPlan& plan) {
  if (!plan.left.empty()) return true;
  for (std::size_t k = 0; k < plan.pairing.old_of_new.size(); ++k) {
    const std::int32_t old = plan.pairing.old_of_new[k];
    if (old >= 0 && static_cast<std::size_t>(old) != k) return true;
  }
  return false;
}

namespace {

// The record number a message file stands for: one to five digits and
// ".BBS", in either case; -1 for any other name.
long message_number(const std::string& name) {
  if (name.size() < 5 || name.size() > 9) return -1;
  const std::size_t digits = name.size() - 4;
  if (name[digits] != '.' || (name[digits + 1] | 0x20) != 'b' || (name[digits + 2] | 0x20) != 'b' ||
      (name[digits + 3] | 0x20) != 's')
    return -1;
  long n = 0;
  for (std::size_t i = 0; i < digits; ++i) {
    if (name[i] < '0' || name[i] > '9') return -1;
    n = n * 10 + (name[i] - '0');
  }
  return n;
}

}  // namespace

std::string message_files_in_the_way(const RenumberPlan& plan) {
  if (!moves_message_files(plan)) return "";
  // The old numbers whose files would be renamed or deleted.
  std::vector<bool> touched;
  for (std::uint32_t n : plan.left) {
    if (touched.size() <= n) touched.resize(n + 1);
    touched[n] = true;
  }
  for (std::size_t k = 0; k < plan.pairing.old_of_new.size(); ++k) {
    const std::int32_t old = plan.pairing.old_of_new[k];
    if (old < 0 || static_cast<std::size_t>(old) == k) continue;
    if (touched.size() <= static_cast<std::size_t>(old)) touched.resize(static_cast<std::size_t>(old) + 1);
    touched[static_cast<std::size_t>(old)] = true;
  }
  std::vector<std::string> listing;
  std::string err;
  if (!file_io::list_directory(".", &listing, &err))
    return err + "; the message files of the users who move or leave cannot be looked for";
  std::vector<std::string> found;
  for (const std::string& name : listing) {
    const long n = message_number(name);
    if (n >= 0 && static_cast<std::size_t>(n) < touched.size() && touched[static_cast<std::size_t>(n)])
      found.push_back(name);
  }
  if (found.empty()) return "";
  std::string names;
  for (std::size_t i = 0; i < found.size() && i < 5; ++i) names += (i ? ", " : "") + found[i];
  if (found.size() > 5) names += " and " + std::to_string(found.size() - 5) + " more";
  return std::to_string(found.size()) + (found.size() == 1 ? " message file belongs" : " message files belong") +
         " to users who move or leave (" + names +
         "), and the import does not rename or delete message files; keep those users' rows, in file order";
}
