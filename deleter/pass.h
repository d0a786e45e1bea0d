// SPDX-License-Identifier: MIT
// The deletion pass of RAV_NIX: one read of USER.BBS, the new file written
// to USER.$$$ (and, with -P, the removed users appended to USER.OLD), then
// the swap.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "common/user_record.h"
#include "deleter/deleter.h"
#include "deleter/options.h"

// The retention test.  `age` receives the days since the last call when the
// date had to be looked at, and is left alone otherwise.
bool user_is_deleted(const UserRecord& record, const DeleterSettings& settings, std::int32_t today,
                     std::int32_t* age = nullptr);

// The files a pass changes: USER.BBS, and USER.OLD with -P.
std::vector<std::string> files_of_pass(const DeleterSettings& settings);

// Runs the pass in the current directory; returns the exit code.
NixExit deletion_pass(const DeleterSettings& settings, std::int32_t today, std::ostream& out);

// The same decisions without changing any file: lists the users who would
// be deleted and a count per privilege level; returns the exit code.
NixExit dry_run_pass(const DeleterSettings& settings, std::int32_t today, std::ostream& out);
