// SPDX-License-Identifier: MIT
// Making every file operation of a rewrite fail in turn, and judging what
// each failure left behind.
#pragma once

#include <functional>
#include <map>
#include <string>

#include "tests/reliability/reliability_support.h"

// What a run left, as far as a user can tell.
enum class Outcome {
  Done,          // the clean run's result
  Untouched,     // every file as before
  SwapNotBegun,  // as before, plus the finished new file in USER.$$$
  NotDurable,    // the clean run's result, reported as perhaps not lasting
  DoneButError,  // the clean run's user files; a later step failed and said so
  HalfSwapped,   // no USER.BBS: old file in USER.BAK, new in USER.$$$
  Broken,        // anything else
};
const char* outcome_name(Outcome outcome);

struct SweepTally {
  long operations = 0;  // file operations of the clean run
  std::map<Outcome, long> outcomes;
  long message_files_left = 0;  // runs whose #.BBS files did not all follow
};

// One program run in the current folder: the exit code, and everything it
// printed.
using ProgramCall = std::function<int(std::string* said)>;

// Message files (#.BBS and the renumbering's #.TMP) are judged apart from
// the user files.
bool is_message_file(const std::string& name);

// Which file a path rewrites through USER.$$$, and where the file it
// replaces waits during the swap.
struct SwapNames {
  std::string rewritten = "USER.BBS";
  std::string aside = "USER.BAK";
};

// Runs call once cleanly from `before`, then once for every operation N of
// that run with operation N failing, each time from `before` again.  Each
// faulted run is judged against the clean result with gtest expectations;
// `label` names the path in failures.
// `prepare`, when given, runs after each laying out and before the
// operations are counted: what it does is not part of the path.
SweepTally sweep_faults(const std::string& label, const FolderState& before,
                        const ProgramCall& call, const SwapNames& names = {},
                        const std::function<void()>& prepare = {});

// Lays the folder out as `state` (the current directory, emptied first).
void lay_out(const FolderState& state);
