// SPDX-License-Identifier: MIT
// How RAV_KOLM ends: the process exit status of each way out.  The
// platform layer (a hang-up that outlasts its grace period) ends the
// process with one of these too, so this header needs nothing else.
#pragma once

enum class ExitCode : int {
  Done = 0,        // the usage text was shown, or the operator quit
  NoUserFile = 1,  // the user file could not be opened, or was lost on the way
  NoFossil = 248,  // online, and no FOSSIL driver answers
  UserTimedOut = 250,
  RemoteBreak = 251,  // the caller broke off before any record was shown
  CarrierLost = 252,
};

constexpr int exit_status(ExitCode code) { return static_cast<int>(code); }
