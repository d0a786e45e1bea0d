// SPDX-License-Identifier: MIT
// An editor session over a scratch USER.BBS, driven through the fakes.
#pragma once

#include <string>
#include <string_view>

#include "common/file_io.h"
#include "editor/editor.h"
#include "editor/user_file.h"
#include "tests/editor/sample_users.h"
#include "tests/support/fake_platform.h"
#include "tests/support/fault_plan.h"
#include "tests/support/key_typist.h"
#include "tests/support/record_checks.h"
#include "tests/support/scratch_dir.h"

// An editor over the scratch directory's USER.BBS: the keys are typed, the
// main loop runs until the operator quits, and what was shown is kept.
struct CommandSession {
  ScratchDir dir;
  FakeEditor fake;
  EditorState& ed = fake.ed;

  CommandSession() { file_io::reset_counters(); }
  ~CommandSession() {
    file_io::set_fault_plan({});
    close_user_files(ed);
  }

  // Opens USER.BBS as start-up does; false when it could not.
  bool open() { return open_user_file(ed) == OpenResult::Opened; }

  // Types the keys and runs the main loop; false when the keys ran out
  // before the operator quit.
  bool run(std::string_view keys) { return run_typed(fake, keys); }
  const std::string& shown() const { return fake.console.output; }
};
