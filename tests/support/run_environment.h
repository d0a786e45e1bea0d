// SPDX-License-Identifier: MIT
// The variables that change how a program of the suite runs beyond its
// command line: the test copies' fault plan and pause, and a nightly job's
// wait for the board.  A program a test starts sees them only where the
// test sets them itself.
#pragma once

inline constexpr const char* RUN_VARIABLES[] = {"USERBBS_FAIL_AT", "USERBBS_FAIL_OP",
                                                "USERBBS_PAUSE_AT", "USERBBS_WAIT"};
