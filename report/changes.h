// SPDX-License-Identifier: MIT
// What a rewrite changes, user by user, as import, set and diff tell it:
//
//   record 7 (Hugo Magi): credit_cents 2300 -> 1500
//   record 6 -> 5 (Greta Thompson)
//   record 4 (Bob Lee) leaves for USER.OLD
//   new user at record 12 (Ann Sun)
//   Changes: 2 users changed (2 fields), 1 moved, 1 left, 1 new; 295 unchanged.
//
// A user is named by the record number the old file gives it, and by its
// old name; the values are those of the export's columns.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "report/columns.h"

// Which old user each new record continues.
struct UserPairing {
  std::vector<std::int32_t> old_of_new;  // per new record: the old record, or -1 for a new user
  std::vector<std::uint32_t> left;       // old records that no new one continues, in file order
};

// Two user files' whole records, side by side in memory; or, for the new
// file, record by record where new_at is given.
struct UserFiles {
  UserFiles(std::string_view old_file, std::string_view new_file)
      : old_records(old_file), new_records(new_file) {}
  std::string_view old_records, new_records;
  std::function<const unsigned char*(std::size_t)> new_at;
  std::size_t new_total = 0;  // with new_at
  std::size_t old_count() const { return old_records.size() / RECORD_SIZE; }
  std::size_t new_count() const { return new_at ? new_total : new_records.size() / RECORD_SIZE; }
  const unsigned char* new_record(std::size_t k) const {
    return new_at ? new_at(k) : record_at(new_records, k);
  }
};

// For diff, whose files carry no user numbers: a user is found again by
// an identical record, else by name without regard to case (users of one
// name in file order), else by position.
UserPairing match_users(const UserFiles& files);

// One user's change; a user who moved and changed has both.
struct UserChange {
  bool moved = false, changed = false;
  std::int32_t old_number = -1, new_number = -1;  // -1: not in that file
  std::vector<std::size_t> columns;               // the columns whose value differs
};

struct ChangeReport {
  std::vector<std::string> lines;  // at most the lines kept; more are only counted
  std::size_t lines_total = 0;
  std::size_t changed = 0, moved = 0, left = 0, added = 0, unchanged = 0, fields = 0;
  std::size_t compared = 0;  // users in both files
  std::size_t old_count = 0;
  std::array<std::size_t, COLUMN_COUNT> column_changes{};
  std::vector<UserChange> users;  // kept only when asked for (diff --format json)
  bool any() const { return changed + moved + left + added > 0; }
};

// The words after "record 4 (Bob Lee)" for a user who left.
using LeftWords = std::function<std::string(std::uint32_t old_number)>;

struct CompareSettings {
  std::size_t lines_kept = 100;  // SIZE_MAX: every line
  bool keep_users = false;
  LeftWords left_words;
};

ChangeReport compare_users(const UserFiles& files, const UserPairing& pairing,
                           const CompareSettings& settings);

// Adds a line of another kind (the import's message files) under the same
// cap: kept while fewer than lines_kept are, counted either way.
void add_change_line(ChangeReport* report, std::size_t lines_kept, std::string line);

// The lines as they are printed: the kept ones, "... and N more changes",
// and the summary ("No changes." when there is none).
inline constexpr std::size_t CHANGE_LINES_SHOWN = 100;
std::string change_text(const ChangeReport& report, std::size_t shown);

// Warnings for an import whose changes look like a spreadsheet's doing: a
// column changed for more than half of at least 10 users, or more than
// half of at least 10 users leaving.
std::string share_warnings(const ChangeReport& report);

// A user's name as a change line shows it: the CP437 text as UTF-8 with
// control characters as '?'.
std::string shown_name(const unsigned char* record);
