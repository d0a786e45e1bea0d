// SPDX-License-Identifier: MIT
#include "tests/reliability/fault_sweep.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "common/file_io.h"
#include "common/move.h"
#include "common/renumber.h"
#include "tests/support/fault_plan.h"

namespace fs = std::filesystem;

const char* outcome_name(Outcome outcome) {
  switch (outcome) {
    case Outcome::Done:
      return "done";
    case Outcome::Untouched:
      return "untouched";
    case Outcome::SwapNotBegun:
      return "swap not begun";
    case Outcome::NotDurable:
      return "swapped, not durable";
    case Outcome::DoneButError:
      return "swapped, later step failed";
    case Outcome::HalfSwapped:
      return "half swapped";
    case Outcome::Broken:
      return "BROKEN";
  }
  return "?";
}

bool is_message_file(const std::string& name) {
  std::size_t dot = name.find('.');
  if (dot == 0 || dot == std::string::npos) return false;
  for (std::size_t i = 0; i < dot; ++i) {
    if (name[i] < '0' || name[i] > '9') return false;
  }
  std::string ext = name.substr(dot);
  return ext == ".BBS" || ext == ".TMP";
}

void lay_out(const FolderState& state) {
  for (const auto& e : fs::directory_iterator(".")) fs::remove_all(e.path());
  for (const auto& [name, bytes] : state) {
    if (bytes == "<directory>") {
      fs::create_directory(name);
      std::ofstream(fs::path(name) / "keep") << "keep";
      continue;
    }
    std::ofstream out(name, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
}

namespace {

struct Split {
  FolderState user_files, message_files;
};

Split split(const FolderState& state) {
  Split s;
  for (const auto& [name, bytes] : state) {
    (is_message_file(name) ? s.message_files : s.user_files)[name] = bytes;
  }
  return s;
}

std::string get(const FolderState& state, const std::string& name) {
  auto found = state.find(name);
  return found == state.end() ? std::string("<missing>") : found->second;
}

FolderState with(FolderState state, const std::string& name, const std::string& bytes) {
  state[name] = bytes;
  return state;
}

FolderState without(FolderState state, const std::string& name) {
  state.erase(name);
  return state;
}

bool says(const std::string& said, const char* text) {
  return said.find(text) != std::string::npos;
}

Outcome judge(const Split& before, const Split& after, const Split& now, int code,
              const std::string& said, const SwapNames& names) {
  const FolderState& b = before.user_files;
  const FolderState& a = after.user_files;
  const FolderState& n = now.user_files;
  const std::string new_file = get(a, names.rewritten);
  // Whatever went wrong, the run has to say so.
  const bool reported = says(said, "Error") || says(said, "Cannot") || says(said, "cannot");
  const bool explained = code != 0 && reported;
  if (n == a) {
    if (code == 0) return Outcome::Done;
    if (says(said, "may not survive a power loss")) return Outcome::NotDurable;
    return explained ? Outcome::DoneButError : Outcome::Broken;
  }
  // Swapped, but the file set aside could not be deleted afterwards.
  if (names.aside != "USER.BAK" && n == with(a, names.aside, get(b, names.rewritten))) {
    return reported ? Outcome::DoneButError : Outcome::Broken;
  }
  // The swap deletes the previous backup first, and a swap that fails
  // after that cannot bring it back; USER.BAK is the one file a failed run
  // may lose.
  const FolderState b_less_backup = without(b, "USER.BAK");
  if (n == b || n == b_less_backup) return explained ? Outcome::Untouched : Outcome::Broken;
  if (n == with(b, "USER.$$$", new_file) || n == with(b_less_backup, "USER.$$$", new_file)) {
    return code != 0 && says(said, "the new contents are in USER.$$$") ? Outcome::SwapNotBegun
                                                                       : Outcome::Broken;
  }
  // The other file is the clean run's: it goes with the new one.
  FolderState half = with(without(a, names.rewritten), "USER.$$$", new_file);
  half[names.aside] = get(b, names.rewritten);
  if (n == half) {
    return code != 0 && says(said, (names.rewritten + " is missing").c_str()) ? Outcome::HalfSwapped
                                                                              : Outcome::Broken;
  }
  return Outcome::Broken;
}

// Every message file's contents where a user can still find them: each
// file of the run before is somewhere, exactly once, unless the clean run
// deleted it too (a purged user's).
void check_message_files(const Split& before, const Split& after, const Split& now,
                         const std::string& trace) {
  std::multiset<std::string> kept_before, present;
  std::set<std::string> deleted_by_clean_run;
  std::multiset<std::string> clean_after;
  for (const auto& [name, bytes] : after.message_files) clean_after.insert(bytes);
  for (const auto& [name, bytes] : before.message_files) {
    if (clean_after.count(bytes)) kept_before.insert(bytes);
  }
  for (const auto& [name, bytes] : now.message_files) {
    if (clean_after.count(bytes)) present.insert(bytes);
  }
  EXPECT_EQ(present, kept_before) << trace << ": a message file was lost or doubled";
}

}  // namespace

SweepTally sweep_faults(const std::string& label, const FolderState& before,
                        const ProgramCall& call, const SwapNames& names,
                        const std::function<void()>& prepare) {
  SweepTally tally;
  lay_out(before);
  file_io::set_fault_plan({});
  if (prepare) prepare();
  file_io::reset_counters();
  std::string said;
  int code = call(&said);
  tally.operations = file_io::operation_count();
  EXPECT_EQ(code, 0) << label << ": the clean run failed:\n" << said;
  const Split b = split(before);
  const Split a = split(folder_state("."));
  EXPECT_GT(tally.operations, 0);

  for (long k = 1; k <= tally.operations; ++k) {
    const std::string trace = label + ", operation " + std::to_string(k) + " failing";
    lay_out(before);
    if (prepare) prepare();
    file_io::reset_counters();
    file_io::set_fault_plan({k, std::nullopt});
    said.clear();
    code = call(&said);
    file_io::set_fault_plan({});
    // A journal the failure left behind is judged by what the next start
    // makes of it: the move taken back or finished, never left in both,
    // and the renaming of the message files finished.
    const std::pair<const char*, Recovery (*)(std::string*)> journals[] = {
        {"USER.$MV", recover_interrupted_swap},
        {"USER.$RN", recover_interrupted_renumbering}};
    for (const auto& [journal, recover] : journals) {
      if (!fs::exists(journal)) continue;
      EXPECT_NE(said.find("Error"), std::string::npos)
          << trace << ": " << journal << " left unreported";
      std::string message;
      EXPECT_NE(recover(&message), Recovery::Failed) << trace << ": " << message;
      EXPECT_FALSE(fs::exists(journal)) << trace << ": " << message;
      said += message;
    }
    const Split now = split(folder_state("."));
    Outcome outcome = judge(b, a, now, code, said, names);
    ++tally.outcomes[outcome];
    EXPECT_NE(outcome, Outcome::Broken)
        << trace << ": exit code " << code << ", files " << names_of(now.user_files) << "\n... "
        << said.substr(said.size() > 400 ? said.size() - 400 : 0);
    // Each user file is whole, old or new, whenever it is there at all.
    for (const char* name : {"USER.BBS", "USER.OLD"}) {
      if (!now.user_files.count(name)) continue;
      const std::string& bytes = now.user_files.at(name);
      EXPECT_TRUE(bytes == get(b.user_files, name) || bytes == get(a.user_files, name))
          << trace << ": " << name << " is neither the old nor the new file";
    }
    if (outcome == Outcome::Untouched || outcome == Outcome::SwapNotBegun) {
      EXPECT_EQ(now.message_files, b.message_files) << trace;
    } else {
      check_message_files(b, a, now, trace);
      if (now.message_files != a.message_files) ++tally.message_files_left;
    }
  }
  return tally;
}
