// SPDX-License-Identifier: MIT
#include "report/selection.h"

#include <algorithm>

#include "common/text.h"
#include "common/vocabulary.h"
#include "report/user_file_view.h"

// Decides whether one user passes the list filters. The constructor folds the name filter once and
// selects folds each record's name the same way, so case does not matter. The options are kept by
// reference and must outlive the selection.
UserSelection::UserSelection(const ListOptions& options)
    : options_(options), name_part_(fold_upper(options.name_part)) {}

bool UserSelection::selects(const UserRecord& r, std::int32_t days, bool dated) const {
  const ListOptions& o = options_;
  if (!o.levels.empty() &&
      std::find(o.levels.begin(), o.levels.end(), r.privilege) == o.levels.end())
    return false;
  // The limit itself is not older: with 30, a call 31 days ago passes and one 30 days ago does
  // not.
  if (o.older_than && (!dated || days <= *o.older_than)) return false;
  if (o.never_called && days != NEVER_CALLED) return false;
  if (o.deleted && ((r.status_flags & STATUS_MARK) != 0) != *o.deleted) return false;
  if (!name_part_.empty() &&
      fold_upper(std::string(text_of(r.name))).find(name_part_) == std::string::npos)
    return false;
  return true;
}
