// An editor session over a scratch USER.BBS, driven through the fakes.
#pragma once

#include <string>
#include <string_view>

#include "editor/editor.h"
#include "editor/user_file.h"
#include "tests/editor/commands/scratch_files.h"
#include "tests/support/fake_platform.h"

// Types the keys one at a time, each when the editor sits waiting for a
// key: keys typed ahead would be swallowed while the editor writes.  Once
// they are used up no key can come any more.
inline void type_when_waiting(FakeEditor& fake, std::string_view keys) {
  fake.console.ended = false;
  fake.clock.on_idle = [&fake, script = std::string(keys)](FakeClock&) mutable {
    if (script.empty()) {
      fake.console.ended = true;
      return;
    }
    fake.console.keys.push_back(static_cast<unsigned char>(script.front()));
    script.erase(0, 1);
  };
}

// An editor over the scratch directory's USER.BBS: the keys are typed, the
// main loop runs until the operator quits, and what was shown is kept.
struct CommandSession {
  ScratchDirectory dir;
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
  bool run(std::string_view keys) {
    type_when_waiting(fake, keys);
    try {
      main_loop(ed);
    } catch (const UserTimedOut&) {
      return false;
    }
    return true;
  }
  const std::string& shown() const { return fake.console.output; }
};
