// SPDX-License-Identifier: MIT
#include "common/renumber.h"

#include <algorithm>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <new>
#include <sstream>
#include <unordered_map>
#include <unordered_set>

#include "common/text.h"
#include "common/file_set.h"
#include "common/journal_file.h"
#include "common/reason.h"

namespace {

using file_io::Identity;
using file_io::Kind;
using file_io::Status;

// A journal of 65535 files is a few megabytes; anything much longer is
// not one of ours.
constexpr std::uint64_t MAX_JOURNAL_BYTES = 16u << 20;

// Where an old record goes, besides a position of the new file.
constexpr std::uint32_t PLACED_NOWHERE = 0xFFFFFFFF;
constexpr std::uint32_t LEFT_THE_FILE = 0xFFFFFFFE;

bool digits_only(const std::string& text, std::size_t most) {
  return text.size() <= most && all_digits(text);
}

// A temporary name of the renumbering for the message file old_name: N.TMP,
// or N~K.TMP where N.TMP was taken, N the number of old_name, in either
// case.
bool is_temp_name(const std::string& name, const std::string& old_name) {
  const std::string upper = fold_upper(name);
  if (upper.size() < 5 || upper.compare(upper.size() - 4, 4, ".TMP") != 0) return false;
  const std::string stem = upper.substr(0, upper.size() - 4);
  const std::size_t tilde = stem.find('~');
  const std::string number = stem.substr(0, tilde);
  if (!digits_only(number, 5) || fold_upper(old_name).rfind(number + ".", 0) != 0) return false;
  return tilde == std::string::npos || digits_only(stem.substr(tilde + 1), 4);
}

bool holds(const std::string& name, const Identity& id) {
  Status st;
  std::string ignored;
  return file_io::status_of(name, &st, &ignored) && st.kind != Kind::Missing && st.id == id;
}

// Where one file of the work is now.
enum class Where { Old, Temp, New, Gone };

Where locate(const RenumberStep& step) {
  if (holds(step.old_name, step.id)) return Where::Old;
  if (!step.remove && holds(step.temp_name, step.id)) return Where::Temp;
  if (!step.remove && holds(step.new_name, step.id)) return Where::New;
  return Where::Gone;
}

// Marks the moves that cannot reach their new names: those whose new name
// is taken (taken(i)), and, in turn, those whose new name is the old name
// of a file that stays where it is.  Only the files that are on their way
// (moving(i)) are looked at; `stuck` are the steps whose files stay under
// their old names whatever happens.
std::vector<bool> blocked_moves(const std::vector<RenumberStep>& steps,
                                const std::vector<std::size_t>& stuck,
                                const std::function<bool(std::size_t)>& moving,
                                const std::function<bool(std::size_t)>& taken) {
  std::vector<bool> blocked(steps.size(), false);
  std::unordered_map<std::string, std::size_t> by_new_name;
  std::deque<std::size_t> staying(stuck.begin(), stuck.end());
  for (std::size_t i = 0; i < steps.size(); ++i) {
    if (steps[i].remove || !moving(i)) continue;
    by_new_name[fold_upper(steps[i].new_name)] = i;
    if (taken(i)) {
      blocked[i] = true;
      staying.push_back(i);
    }
  }
  while (!staying.empty()) {
    const std::size_t i = staying.front();
    staying.pop_front();
    auto next = by_new_name.find(fold_upper(steps[i].old_name));
    if (next == by_new_name.end() || blocked[next->second]) continue;
    blocked[next->second] = true;
    staying.push_back(next->second);
  }
  return blocked;
}

// Carries the work out from wherever each file is, and returns the names
// of the files that did not follow their users, with *reason the system's
// reason for the first rename or delete that failed (none when every file
// left behind only found its new name taken).  Each file first leaves its
// old name (deleted, or to its temporary name); then every file whose new
// name is free takes it, and the others go back to their old names.
std::vector<std::string> carry_out_steps(const RenumberPlan& plan, std::vector<Where> where,
                                         std::string* reason) {
  std::vector<std::string> left = plan.stays;
  const std::vector<RenumberStep>& steps = plan.steps;
  std::string why;
  auto failed = [&] {
    if (reason->empty()) *reason = why;
    return false;
  };
  for (std::size_t i = 0; i < steps.size(); ++i) {
    if (where[i] != Where::Old) continue;
    const RenumberStep& s = steps[i];
    if (s.remove ? file_io::remove_file(s.old_name, &why)
                 : file_io::rename_noreplace(s.old_name, s.temp_name, &why)) {
      where[i] = s.remove ? Where::Gone : Where::Temp;
    } else {
      failed();
    }
  }
  std::vector<std::size_t> stuck;
  for (std::size_t i = 0; i < steps.size(); ++i) {
    if (where[i] == Where::Old) stuck.push_back(i);
  }
  const std::vector<bool> blocked = blocked_moves(
      steps, stuck, [&](std::size_t i) { return where[i] == Where::Temp; },
      [&](std::size_t i) { return file_io::file_exists(steps[i].new_name); });
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const RenumberStep& s = steps[i];
    if (where[i] == Where::Old) {
      left.push_back(s.old_name);
    } else if (where[i] == Where::Temp) {
      if (!blocked[i] && (file_io::rename_noreplace(s.temp_name, s.new_name, &why) || failed()))
        continue;
      left.push_back(file_io::rename_noreplace(s.temp_name, s.old_name, &why) || failed()
                         ? s.old_name
                         : s.temp_name);
    }
  }
  return left;
}

std::vector<std::string> words_of(const std::string& line) {
  std::vector<std::string> words;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = line.find(' ', start);
    words.push_back(line.substr(start, end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return words;
}

bool read_identity(const std::string& device, const std::string& inode, Identity* id) {
  return read_journal_number(device, &id->device) && read_journal_number(inode, &id->inode);
}

// The identity of the new USER.BBS that a journal was written for, from
// its first lines, even when the rest was never written.
bool new_file_of(const std::string& text, Identity* id) {
  const std::size_t start = text.find("\nnew_bbs ");
  if (start == std::string::npos) return false;
  const std::size_t end = text.find('\n', start + 1);
  if (end == std::string::npos) return false;
  const std::vector<std::string> words = words_of(text.substr(start + 1, end - start - 1));
  return words.size() == 3 && read_identity(words[1], words[2], id);
}

std::string not_trusted(const std::string& why) {
  return USER_RENUMBER_JOURNAL +
         ", the record of an interrupted renaming of the message files, "
         "was not trusted (" +
         why + "); no file was changed. Check the #.BBS files, then delete " +
         USER_RENUMBER_JOURNAL + ".\n";
}

// The journal of work that never began goes, and *message says so.
Recovery drop_journal(const std::string& said, std::string* message) {
  std::string err;
  if (!remove_journal(USER_RENUMBER_JOURNAL, &err)) {
    *message = reason_line(err);
    return Recovery::Failed;
  }
  *message = said;
  return Recovery::Completed;
}

// Carries out the journal's work from where each file is, then removes the
// journal once the folder holds the result.
// *left_reason: why files were left behind, as carry_out_steps tells it.
MessageRenumbering::Outcome finish(const RenumberPlan& plan, std::vector<Where> where,
                                   std::vector<std::string>* left_behind, std::string* left_reason,
                                   std::string* err) {
  *left_behind = carry_out_steps(plan, std::move(where), left_reason);
  std::string ignored;
  file_io::sync_directory(".", &ignored);
  if (!remove_journal(USER_RENUMBER_JOURNAL, err)) return MessageRenumbering::Outcome::JournalLeft;
  return left_behind->empty() ? MessageRenumbering::Outcome::Done
                              : MessageRenumbering::Outcome::LeftBehind;
}

}  // namespace

std::string format_renumber_journal(const RenumberPlan& plan) {
  std::ostringstream text;
  text << "renumber\n"
       << "old_bbs " << plan.old_bbs.device << ' ' << plan.old_bbs.inode << '\n'
       << "new_bbs " << plan.new_bbs.device << ' ' << plan.new_bbs.inode << '\n'
       << "found " << plan.found << '\n';
  for (const RenumberStep& s : plan.steps) {
    if (s.remove) {
      text << "delete " << s.id.device << ' ' << s.id.inode << ' ' << s.old_name << '\n';
    } else {
      text << "move " << s.id.device << ' ' << s.id.inode << ' ' << s.old_name << ' ' << s.temp_name
           << ' ' << s.new_name << '\n';
    }
  }
  for (const std::string& name : plan.stays) text << "stays " << name << '\n';
  text << "end\n";
  return text.str();
}

bool parse_renumber_journal(const std::string& text, RenumberPlan* out, std::string* err) {
  auto refuse = [err](const std::string& why) {
    *err = why;
    return false;
  };
  if (text.size() < 4 || text.compare(text.size() - 4, 4, "end\n") != 0) {
    return refuse("it is not a complete renumbering record");
  }
  std::vector<std::vector<std::string>> lines;
  for (std::size_t start = 0; start < text.size();) {
    const std::size_t end = text.find('\n', start);
    lines.push_back(words_of(text.substr(start, end - start)));
    start = end + 1;
  }
  RenumberPlan plan;
  std::uint64_t found = 0;
  if (lines.size() < 5 || lines[0] != std::vector<std::string>{"renumber"} ||
      lines[1].size() != 3 || lines[1][0] != "old_bbs" ||
      !read_identity(lines[1][1], lines[1][2], &plan.old_bbs) || lines[2].size() != 3 ||
      lines[2][0] != "new_bbs" || !read_identity(lines[2][1], lines[2][2], &plan.new_bbs) ||
      lines[3].size() != 2 || lines[3][0] != "found" || !read_journal_number(lines[3][1], &found) ||
      found > 1000000 || lines.back() != std::vector<std::string>{"end"}) {
    return refuse("its first lines are not those of a renumbering record");
  }
  plan.found = static_cast<long>(found);
  // Every name once: a file leaves one old name, passes one temporary name
  // and takes one new name that no other file takes.
  std::unordered_set<std::string> olds, temps, news;
  auto message_name = [](const std::string& name, bool is_new) {
    const long n = message_file_number(name);
    return n >= 0 && (!is_new || static_cast<std::uint64_t>(n) < MAX_RECORDS);
  };
  std::size_t k = 4;
  for (; k + 1 < lines.size() && (lines[k][0] == "move" || lines[k][0] == "delete"); ++k) {
    const std::vector<std::string>& w = lines[k];
    RenumberStep s;
    s.remove = w[0] == "delete";
    if (w.size() != (s.remove ? 4u : 6u) || !read_identity(w[1], w[2], &s.id) ||
        !message_name(w[3], false) || !olds.insert(fold_upper(w[3])).second) {
      return refuse("line " + std::to_string(k + 1) + " is not a step of a renumbering");
    }
    s.old_name = w[3];
    if (!s.remove) {
      s.temp_name = w[4];
      s.new_name = w[5];
      if (!is_temp_name(s.temp_name, s.old_name) || !temps.insert(fold_upper(s.temp_name)).second ||
          !message_name(s.new_name, true) || !news.insert(fold_upper(s.new_name)).second ||
          fold_upper(s.new_name) == fold_upper(s.old_name)) {
        return refuse("line " + std::to_string(k + 1) + " is not a step of a renumbering");
      }
    }
    plan.steps.push_back(s);
  }
  for (; k + 1 < lines.size(); ++k) {
    const std::vector<std::string>& w = lines[k];
    if (w.size() != 2 || w[0] != "stays" || !message_name(w[1], false) ||
        olds.count(fold_upper(w[1])) != 0) {
      return refuse("line " + std::to_string(k + 1) + " is not a step of a renumbering");
    }
    plan.stays.push_back(w[1]);
  }
  *out = plan;
  return true;
}

namespace {

// The message files of the old records, by record number, with their
// identities.
using FoundFiles = std::map<long, std::vector<std::pair<std::string, Identity>>>;

// Fills new_number (old record number → new position, LEFT_THE_FILE or
// PLACED_NOWHERE); false when the order names an old record twice or one
// that is not there.
bool number_anew(const NewOrder& order, std::uint32_t* new_number) {
  const std::uint32_t total = order.old_total;
  std::fill(new_number, new_number + total, PLACED_NOWHERE);
  auto place = [&](std::uint16_t old, std::uint32_t where) {
    if (old >= total || new_number[old] != PLACED_NOWHERE) return false;
    new_number[old] = where;
    return true;
  };
  if (total > MAX_RECORDS || order.old_number_at.size() > MAX_RECORDS) return false;
  for (std::size_t p = 0; p < order.old_number_at.size(); ++p) {
    if (order.old_number_at[p] != NEW_USER &&
        !place(order.old_number_at[p], static_cast<std::uint32_t>(p)))
      return false;
  }
  for (std::uint16_t old : order.left) {
    if (!place(old, LEFT_THE_FILE)) return false;
  }
  return true;
}

// The message files among a listing whose numbers are old records, and
// every name of the listing as DOS compares them.
FoundFiles find_message_files(const std::vector<std::string>& listing, std::uint32_t total,
                              std::unordered_set<std::string>* taken, long* found) {
  FoundFiles files;
  for (const std::string& name : listing) {
    taken->insert(fold_upper(name));
    const long n = message_file_number(name);
    Status st;
    std::string ignored;
    if (n < 0 || n >= static_cast<long>(total) || !file_io::status_of(name, &st, &ignored) ||
        st.kind == Kind::Missing || st.kind == Kind::Folder) {
      continue;
    }
    ++*found;
    files[n].emplace_back(name, st.id);
  }
  return files;
}

// A step for each file that has to move or go; the files that cannot are
// set down as staying.
void plan_steps(const FoundFiles& files, const std::uint32_t* new_number, RenumberPlan* plan) {
  for (const auto& [n, found] : files) {
    const std::uint32_t to = new_number[n];
    if (to == static_cast<std::uint32_t>(n)) continue;
    // Which of several files is the user's is not for the programs to
    // guess: none of them moves.
    if (found.size() > 1) {
      for (const auto& f : found) plan->stays.push_back(f.first);
      continue;
    }
    const auto& [name, id] = found.front();
    // Every name the renaming builds is n.BBS; a name with leading zeros
    // (0007.BBS) keeps its name.
    if (fold_upper(name) != message_file_name(n)) continue;
    if (to == PLACED_NOWHERE) {
      plan->stays.push_back(name);
    } else if (to == LEFT_THE_FILE) {
      plan->steps.push_back({true, id, name, "", ""});
    } else {
      plan->steps.push_back({false, id, name, "", in_case_of(name, message_file_name(to))});
    }
  }
}

// Sets down as staying the files whose new names are held by files that
// stay, and the files that follow them; and the files with two names
// among them (hard links), which would each look like the other.
void keep_back_blocked(RenumberPlan* plan, const std::unordered_set<std::string>& taken) {
  std::vector<RenumberStep>& steps = plan->steps;
  std::map<std::pair<std::uint64_t, std::uint64_t>, int> names_of_file;
  for (const RenumberStep& s : steps) ++names_of_file[{s.id.device, s.id.inode}];
  auto shared = [&](std::size_t i) {
    return names_of_file[{steps[i].id.device, steps[i].id.inode}] > 1;
  };
  std::unordered_set<std::string> vacated;
  for (const RenumberStep& s : steps) vacated.insert(fold_upper(s.old_name));
  std::vector<std::size_t> stuck;
  for (std::size_t i = 0; i < steps.size(); ++i) {
    if (shared(i)) stuck.push_back(i);
  }
  const std::vector<bool> blocked = blocked_moves(
      steps, stuck, [](std::size_t) { return true; },
      [&](std::size_t i) {
        const std::string upper = fold_upper(steps[i].new_name);
        return taken.count(upper) != 0 && vacated.count(upper) == 0;
      });
  std::vector<RenumberStep> kept;
  for (std::size_t i = 0; i < steps.size(); ++i) {
    if (blocked[i] || shared(i)) {
      plan->stays.push_back(steps[i].old_name);
    } else {
      kept.push_back(steps[i]);
    }
  }
  steps = std::move(kept);
}

// A temporary name that no file had: one that another account made is
// never written over, nor deleted.
void choose_temp_names(RenumberPlan* plan, std::unordered_set<std::string>* taken) {
  for (RenumberStep& s : plan->steps) {
    if (s.remove) continue;
    const std::string number = std::to_string(message_file_number(s.old_name));
    std::string temp = number + ".TMP";
    for (int k = 1; taken->count(fold_upper(temp)) != 0; ++k)
      temp = number + "~" + std::to_string(k) + ".TMP";
    taken->insert(fold_upper(temp));
    s.temp_name = in_case_of(s.old_name, temp);
  }
}

}  // namespace

MessageRenumbering::Planned MessageRenumbering::prepare(const NewOrder& order, std::string* err) {
  const Planned planned = plan(order, err);
  return planned == Planned::Ready ? journal(err) : planned;
}

MessageRenumbering::Planned MessageRenumbering::plan(const NewOrder& order, std::string* err) {
  plan_ = RenumberPlan{};
  journaled_ = false;
  std::unique_ptr<std::uint32_t[]> new_number(new (std::nothrow)
                                                  std::uint32_t[order.old_total + 1]);
  if (!new_number) {
    *err = no_memory_reason("the renaming of the message files",
                            (order.old_total + 1) * sizeof(std::uint32_t));
    return Planned::NoMemory;
  }
  if (!number_anew(order, new_number.get())) {
    *err = "the new order of the users names an old record twice or one that is not there";
    return Planned::Invalid;
  }
  std::vector<std::string> listing;
  if (!file_io::list_directory(".", &listing, err)) return Planned::Unreadable;
  std::unordered_set<std::string> taken;
  const FoundFiles files = find_message_files(listing, order.old_total, &taken, &plan_.found);
  plan_steps(files, new_number.get(), &plan_);
  keep_back_blocked(&plan_, taken);
  if (plan_.steps.empty()) return Planned::NothingToDo;
  choose_temp_names(&plan_, &taken);
  return Planned::Ready;
}

MessageRenumbering::Planned MessageRenumbering::journal(std::string* err) {
  if (plan_.steps.empty()) return Planned::NothingToDo;
  Status bbs, scratch;
  if (!file_io::status_of(USER_BBS, &bbs, err) ||
      !file_io::status_of(USER_SCRATCH, &scratch, err)) {
    return Planned::NotWritten;
  }
  plan_.old_bbs = bbs.id;
  plan_.new_bbs = scratch.id;
  // From its first byte, so that cancel removes whatever was written.
  journaled_ = true;
  if (!write_journal(USER_RENUMBER_JOURNAL, format_renumber_journal(plan_), err)) {
    cancel();
    return Planned::NotWritten;
  }
  return Planned::Ready;
}

MessageRenumbering::Outcome MessageRenumbering::carry_out(std::vector<std::string>* left_behind,
                                                          std::string* err) {
  if (!journaled_) {
    *left_behind = plan_.stays;
    return left_behind->empty() ? Outcome::Done : Outcome::LeftBehind;
  }
  journaled_ = false;
  std::string left_reason;
  const Outcome outcome = finish(plan_, std::vector<Where>(plan_.steps.size(), Where::Old),
                                 left_behind, &left_reason, err);
  if (outcome == Outcome::LeftBehind) *err = left_reason;
  return outcome;
}

void MessageRenumbering::cancel() {
  if (!journaled_) return;
  std::string ignored;
  remove_journal(USER_RENUMBER_JOURNAL, &ignored);
  journaled_ = false;
}

std::string left_behind_message(std::vector<std::string> names, const std::string& reason) {
  std::sort(names.begin(), names.end());
  std::string text = "Error: " + std::to_string(names.size()) + " message file" +
                     (names.size() == 1 ? " was" : "s were") +
                     " not renamed or deleted and may now belong to other users:";
  for (const std::string& name : names) text += " " + name;
  return text + "\n" + reason_line(reason);
}

bool renumbering_journal_present() { return file_io::file_exists(USER_RENUMBER_JOURNAL); }

Recovery recover_interrupted_renumbering(std::string* message) {
  message->clear();
  if (!renumbering_journal_present()) return Recovery::NotNeeded;
  std::string text, err;
  if (!read_trusted_journal(USER_RENUMBER_JOURNAL, MAX_JOURNAL_BYTES, &text, &err)) {
    *message = not_trusted(err);
    return Recovery::Failed;
  }
  Status bbs;
  if (!file_io::status_of(USER_BBS, &bbs, &err)) {
    *message = not_trusted(err);
    return Recovery::Failed;
  }
  const bool bbs_plain = bbs.kind == Kind::Plain;
  RenumberPlan plan;
  if (!parse_renumber_journal(text, &plan, &err)) {
    // Cut short while it was being written: the swap it was written for
    // waits until it is on the disk, so nothing was renamed yet.  Unless
    // its first lines say that USER.BBS was replaced after all.
    const bool cut_short = text.size() < 4 || text.compare(text.size() - 4, 4, "end\n") != 0;
    Identity written_for;
    const bool replaced = new_file_of(text, &written_for) && bbs_plain && bbs.id == written_for;
    if (!cut_short || replaced) {
      *message = not_trusted(err);
      return Recovery::Failed;
    }
    return drop_journal(
        "Removed the unfinished record of a renaming of the message files that never began.\n",
        message);
  }
  if (bbs_plain && bbs.id == plan.old_bbs) {
    return drop_journal(
        "Removed the record of a renaming of the message files that never began: "
        "the new USER.BBS was not put in place.\n",
        message);
  }
  if (!bbs_plain || bbs.id != plan.new_bbs) {
    *message = not_trusted("USER.BBS is neither the file it was written for nor the one before");
    return Recovery::Failed;
  }
  std::vector<Where> where;
  for (const RenumberStep& s : plan.steps) where.push_back(locate(s));
  std::vector<std::string> left;
  std::string left_reason;
  const MessageRenumbering::Outcome outcome =
      finish(plan, std::move(where), &left, &left_reason, &err);
  *message = "Finished an interrupted renaming of the message files (#.BBS).\n";
  if (!left.empty()) *message += left_behind_message(left, left_reason);
  if (outcome == MessageRenumbering::Outcome::JournalLeft) {
    *message += reason_line(err);
    return Recovery::Failed;
  }
  return Recovery::Completed;
}
