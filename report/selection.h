// SPDX-License-Identifier: MIT
// The users that list shows and set changes: the filters of the command
// line, applied to one record at a time.
#pragma once

#include <cstdint>
#include <string>

#include "common/user_record.h"
#include "report/report.h"

class UserSelection {
 public:
  explicit UserSelection(const ListOptions& options);
  // days as call_age counts them; dated false for a last call that
  // is not a date, which no --older-than selects.
  bool selects(const UserRecord& record, std::int32_t days, bool dated) const;

 private:
  const ListOptions& options_;
  std::string name_part_;  // folded
};
