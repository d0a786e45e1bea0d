// SPDX-License-Identifier: MIT
// The files of the journals (USER.$MV, USER.$RN): written fresh and synced
// before the step they guard, and read back as the input they are.  A
// journal tells a later program which files to truncate, rename or delete,
// so one that anybody else could have written is never obeyed.
#pragma once

#include <cstdint>
#include <string>

// Writes text as the journal `name`, made fresh and owner-only, and syncs
// it and the folder.
bool write_journal(const std::string& name, const std::string& text, std::string* err);

// Reads the journal `name` whole, when it can be trusted: a plain file,
// found without following a link, owned by the running user or root,
// writable by nobody else, and no longer than max_bytes.  False, with the
// reason in *err, otherwise (a journal gone since it was found, too).
bool read_trusted_journal(const std::string& name, std::uint64_t max_bytes, std::string* text,
                          std::string* err);

// Removes the journal and syncs the folder (best effort: a journal that a
// power loss brings back describes work already settled, and the next
// start only drops it again).  A missing journal is no error.
bool remove_journal(const std::string& name, std::string* err);

// A decimal number as a journal writes it: digits only, no leading zero.
bool read_journal_number(const std::string& text, std::uint64_t* out);
