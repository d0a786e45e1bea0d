// SPDX-License-Identifier: MIT
// Who may read a user file.  The records hold every user's password in the
// clear, so a rewrite must never leave the user base readable by more
// people than before it.
#include <sys/stat.h>
#include <unistd.h>

#include "common/file_io.h"

namespace file_io {

void give_permissions_of(const std::string& model, File& target) {
  Status st;
  std::string ignored;
  if (!target.is_open() || !status_of(model, &st, &ignored) || st.kind != Kind::Plain) return;
  // The owner first: changing it may clear the set-id bits that the mode
  // then sets again.  Only root may give a file away; anyone else keeps
  // the file as their own, which is what it was before for them.  Both on
  // the descriptor: the name could be made to lead elsewhere meanwhile.
  if (::fchown(target.descriptor(), st.owner, st.group) != 0 &&
      ::fchown(target.descriptor(), -1, st.group) != 0) {
    // Neither owner nor group could be kept: the file stays the runner's.
  }
  // A user file has no business being set-id.  A target the program created
  // itself can always take the mode.
  ::fchmod(target.descriptor(), st.mode & 0777);
}

}  // namespace file_io
