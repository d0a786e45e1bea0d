// SPDX-License-Identifier: MIT
// Every file operation of the editor's purge (USER.BBS rewritten, the
// deleted users appended to USER.OLD) and transfer (USER.OLD rewritten, the
// selected users appended to USER.BBS) made to fail in turn.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

#include "common/vocabulary.h"
#include "editor/user_file.h"
#include "tests/reliability/fault_sweep.h"
#include "tests/support/fake_platform.h"
#include "tests/support/scratch_dir.h"

namespace {

struct EditorPath {
  const char* label;
  bool purge;  // false: the transfer out of USER.OLD
  bool archive_exists;
};

void PrintTo(const EditorPath& c, std::ostream* os) { *os << c.label; }

// More records than one read or write call holds; a tenth of them marked.
std::string marked_users(int first, int count) {
  std::vector<UserRecord> users;
  for (int n = first; n < first + count; ++n) {
    users.push_back(numbered_user(n, {.times_called = static_cast<std::uint16_t>(n),
                                      .last_call = "30 Sep 89",
                                      .status = mark_if(n % 10 == 4)}));
  }
  return user_file_bytes(users);
}

FolderState starting_folder(const EditorPath& c) {
  FolderState folder;
  folder["USER.BBS"] = marked_users(0, 1500);
  folder["USER.BAK"] = marked_users(90000, 1);
  if (c.archive_exists || !c.purge) folder["USER.OLD"] = marked_users(50000, 1200);
  return folder;
}

// The editor with the file of the path open, as the purge and transfer
// commands find it.
struct OpenEditor {
  FakeEditor f;
  bool opened = false;
};

std::unique_ptr<OpenEditor> open_editor(const EditorPath& c) {
  auto e = std::make_unique<OpenEditor>();
  e->f.console.ended = true;
  e->f.clock.idle_step = 1000;
  if (!c.purge) {
    e->f.ed.main_file_mode = false;
    e->f.ed.open_file_name = "USER.OLD";
    e->f.ed.other_file_name = "USER.BBS";
  }
  e->opened = open_user_file(e->f.ed) == OpenResult::Opened;
  e->f.console.output.clear();
  return e;
}

// The editor's own routine, as the purge and transfer commands call it
// once the operator has confirmed.  The editor goes on after a failure, so
// what counts as its exit is what the operator is told: 0 when the result
// line reports the records moved.
int run_editor_rewrite(const EditorPath& c, OpenEditor& e, std::string* said) {
  int code = 99;
  if (!e.opened) return code;
  try {
    code = move_marked_records(e.f.ed) ? 0 : 1;
  } catch (const CarrierLost&) {
  } catch (const UserTimedOut&) {
  } catch (const RemoteBreak&) {
  }
  close_user_files(e.f.ed);
  *said = e.f.console.output;
  const bool moved = said->find(c.purge ? "Purged " : "Transferred ") != std::string::npos &&
                     said->find("(nothing done)") == std::string::npos;
  return code == 0 && !moved ? 1 : code;
}

const EditorPath PATHS[] = {
    {"purge", true, true},
    {"purge without USER.OLD", true, false},
    {"transfer", false, true},
};

class EditorRewrites : public testing::TestWithParam<EditorPath> {
 protected:
  ScratchDir dir;
};

TEST_P(EditorRewrites, KeepEveryUserExactlyOnceWhateverOperationFails) {
  const EditorPath& c = GetParam();
  const FolderState before = starting_folder(c);

  // The clean run moves every marked user and no other.
  lay_out(before);
  std::string said;
  std::unique_ptr<OpenEditor> editor = open_editor(c);
  ASSERT_EQ(run_editor_rewrite(c, *editor, &said), 0) << said;
  FolderState after = folder_state(".");
  std::multiset<std::string> was, is;
  for (const char* name : {"USER.BBS", "USER.OLD"}) {
    for (const std::string& r : records_in(before.count(name) ? before.at(name) : ""))
      was.insert(without_mark(r));
    for (const std::string& r : records_in(after.count(name) ? after.at(name) : ""))
      is.insert(without_mark(r));
  }
  EXPECT_EQ(is, was);
  EXPECT_NE(after.at("USER.BBS"), before.at("USER.BBS"));

  SwapNames names;
  if (!c.purge) names = {"USER.OLD", "USER.O$$"};
  SweepTally tally = sweep_faults(
      std::string("RAV_KOLM ") + c.label, before,
      [&](std::string* out) { return run_editor_rewrite(c, *editor, out); }, names,
      [&] { editor = open_editor(c); });
  std::string figures;
  for (const auto& [outcome, count] : tally.outcomes) {
    figures += std::string(", ") + outcome_name(outcome) + " " + std::to_string(count);
  }
  std::printf("RAV_KOLM %s: %ld faults injected%s\n", c.label, tally.operations, figures.c_str());
}

INSTANTIATE_TEST_SUITE_P(Table, EditorRewrites, testing::ValuesIn(PATHS), case_name_of<EditorPath>);

}  // namespace
