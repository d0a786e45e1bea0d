// SPDX-License-Identifier: MIT
#include "common/file_set.h"

#include <algorithm>

#include "common/reason.h"
#include "common/text.h"

// Maps the fixed file names and the numbered message files onto the spellings found in the current
// directory, and swaps a rewritten user file into place. settle_file_names lists the directory,
// choose_file_names picks the spellings and the board's case from that listing, and use_file_names
// hands the pairs to the file layer and keeps a copy in one process-wide object. in_board_case and
// find_message_file read that copy, so until names are settled they work in upper case. For a
// swap, finish_scratch_file comes first, then replace_with_backup, whose result
// swap_failure_message turns into text.
std::string message_file_name(long n) { return std::to_string(n) + ".BBS"; }

long message_file_number(const std::string& name) {
  const std::size_t digits = name.size() >= 4 ? name.size() - 4 : 0;
  // For "17.bbs" digits is 2; a name shorter than four characters gives 0 rather than wrapping the
  // unsigned subtraction, and is refused here. The cap of five digits keeps n at 99999 or less, so
  // the sum below cannot overflow.
  if (digits < 1 || digits > 5 || fold_upper(name.substr(digits)) != ".BBS") return -1;
  long n = 0;
  for (std::size_t i = 0; i < digits; ++i) {
    if (name[i] < '0' || name[i] > '9') return -1;
    n = n * 10 + (name[i] - '0');
  }
  return n;
}

namespace {

// A single capital makes this false, so "User.bbs" counts as upper case; a name without letters
// counts as lower.
bool all_lower(const std::string& name) {
  return std::none_of(name.begin(), name.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
}

FileSetNames& settled_names() {
  static FileSetNames names;
  return names;
}

// The spellings of a listing that stand for name, in the listing's order.
std::vector<std::string> spellings_of(const std::string& name,
                                      const std::vector<std::string>& listing) {
  std::vector<std::string> found;
  for (const std::string& entry : listing) {
    // Only the entry is folded, so name must come in upper case.
    if (fold_upper(entry) == name) found.push_back(entry);
  }
  // Sorting makes the result independent of the directory's order; capitals sort before small
  // letters, so "USER.BBS" precedes "user.bbs".
  std::sort(found.begin(), found.end());
  return found;
}

// "USER.BBS and user.bbs", "A, B and C".
std::string joined(const std::vector<std::string>& names) {
  std::string text;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) text += i + 1 == names.size() ? " and " : ", ";
    text += names[i];
  }
  return text;
}

}  // namespace

std::string two_spellings_text(const std::vector<std::string>& names) {
  return joined(names) + " are here side by side, one file to DOS; keep only one of them.";
}

const std::vector<std::string>& fixed_file_names() {
  // USER.BBS first: its case is the board's.  The others follow in the
  // order that tells the case of a board whose USER.BBS a crash left
  // missing in the middle of a swap.
  static const std::vector<std::string> names{
      USER_BBS,          USER_BAK,       USER_SCRATCH, USER_OLD,
      USER_MOVE_JOURNAL, USER_OLD_ASIDE, USER_LOCK,    USER_RENUMBER_JOURNAL};
  return names;
}

NamesStatus choose_file_names(const std::vector<std::string>& listing, FileSetNames* names,
                              std::string* said) {
  std::vector<std::vector<std::string>> found;
  // Every fixed name is checked before *names is touched, so a refusal leaves the caller's object
  // as it was.
  for (const std::string& fixed : fixed_file_names()) {
    found.push_back(spellings_of(fixed, listing));
    if (found.back().size() > 1) {
      *said = two_spellings_text(found.back()) + "\n";
      return NamesStatus::TwoSpellings;
    }
  }
  names->board_case = NameCase::Upper;
  // The first fixed name that is present decides alone: with USER.BBS missing and user.bak there,
  // the board is lower case. With none present it stays upper.
  for (const auto& spelt : found) {
    if (spelt.empty()) continue;
    names->board_case = all_lower(spelt.front()) ? NameCase::Lower : NameCase::Upper;
    break;
  }
  names->spellings.clear();
  for (std::size_t i = 0; i < found.size(); ++i) {
    const std::string& fixed = fixed_file_names()[i];
    const bool lower = names->board_case == NameCase::Lower;
    // found runs parallel to fixed_file_names(), hence the shared index. A spelling on disk wins
    // over the board's case: beside user.bbs an existing USER.BAK keeps its capitals, while an
    // absent USER.$$$ becomes user.$$$.
    names->spellings.emplace_back(fixed, !found[i].empty() ? found[i].front()
                                         : lower           ? fold_lower(fixed)
                                                           : fixed);
  }
  return NamesStatus::Ready;
}

NamesStatus settle_file_names(std::string* said) {
  std::vector<std::string> listing;
  std::string err;
  if (!file_io::list_directory(".", &listing, &err)) {
    *said = reason_line(err);
    return NamesStatus::Unreadable;
  }
  FileSetNames names;
  const NamesStatus status = choose_file_names(listing, &names, said);
  // On any other status the spellings already in use stay in force.
  if (status == NamesStatus::Ready) use_file_names(names);
  return status;
}

void use_file_names(const FileSetNames& names) {
  file_io::set_disk_names(names.spellings);
  settled_names() = names;
}

const FileSetNames& file_set_names() { return settled_names(); }

std::string in_board_case(const std::string& name) {
  // An upper-case board gets name back unchanged, not folded, so callers pass it in capitals.
  return file_set_names().board_case == NameCase::Lower ? fold_lower(name) : name;
}

std::string in_case_of(const std::string& present, const std::string& name) {
  return all_lower(present) ? fold_lower(name) : name;
}

MessageFile find_message_file(long n) {
  MessageFile file;
  file.name = message_file_name(n);
  std::vector<std::string> listing;
  std::string err;
  if (!file_io::list_directory(".", &listing, &err)) {
    // Then at least the name as the programs write it.
    file.status = file_io::file_exists(file.name) ? NameLookup::Found : NameLookup::Missing;
    return file;
  }
  // The whole name is compared, not its number: record 7 matches 7.bbs but not 0007.bbs.
  const std::vector<std::string> found = spellings_of(file.name, listing);
  if (found.empty()) {
    file.status = NameLookup::Missing;
    file.name = in_board_case(file.name);
  } else {
    file.status = found.size() == 1 ? NameLookup::Found : NameLookup::TwoSpellings;
    file.name = found[0];
    if (found.size() > 1) file.other = found[1];
  }
  return file;
}

SwapResult replace_with_backup(std::string* err) {
  using namespace file_io;
  bool missing = false;
  std::string why;
  // A backup that was never there is no obstacle; the swap stops only when the removal failed and
  // the file still exists.
  if (!remove_file(USER_BAK, &why, &missing) && !missing && file_exists(USER_BAK)) {
    if (err) *err = why;
    return SwapResult::Unchanged;
  }
  if (!rename_noreplace(USER_BBS, USER_BAK, &why)) {
    if (err) *err = why;
    return SwapResult::Unchanged;
  }
  // From the rename above until this one succeeds there is no USER.BBS, and the old records are
  // only in USER.BAK.
  if (!rename_noreplace(USER_SCRATCH, USER_BBS, &why)) {
    // The reason is stored before the rollback, which passes nullptr, so the caller learns why the
    // swap failed and not how the rollback went.
    if (err) *err = why;
    // Without a USER.BBS the board has no users at all; put the old file
    // back rather than leave the directory half swapped.
    if (rename_noreplace(USER_BAK, USER_BBS, nullptr)) return SwapResult::Unchanged;
    return SwapResult::HalfDone;
  }
  // Both renames have taken effect by now, so a failed sync is reported without undoing them.
  if (!sync_directory(".", &why)) {
    if (err) *err = why;
    return SwapResult::NotDurable;
  }
  return SwapResult::Done;
}

// The texts are appended rather than put in front of the reason: g++ 12
// at -O3 sees an overlap (-Wrestrict) in a text put in front of a
// temporary string.
std::string swap_failure_message(SwapResult result, const std::string& err) {
  switch (result) {
    case SwapResult::Done:
      return "";
    case SwapResult::Unchanged:
      return std::string("\n")
          .append(reason_line(err))
          .append("USER.BBS was left unchanged; the new contents are in USER.$$$.\n");
    case SwapResult::HalfDone:
      return std::string("\n")
          .append(reason_line(err))
          .append(
              "USER.BBS is missing: the old contents are in USER.BAK, the new contents in USER.$$$.\n");
    case SwapResult::NotDurable:
      return std::string("\n").append(not_durable_message(USER_BBS, err));
  }
  return "";
}

std::string not_durable_message(const std::string& replaced, const std::string& err) {
  return reason_line(err) + replaced +
         " was replaced, but the change may not survive a power loss.\n";
}

bool finish_scratch_file(file_io::File& scratch, std::string* err, const std::string& replaces) {
  file_io::give_permissions_of(replaces, scratch);
  // The sync follows the change of permissions and needs the file still open; on failure the
  // scratch file is left open for the caller.
  if (!scratch.sync(err)) return false;
  scratch.close();
  return true;
}
