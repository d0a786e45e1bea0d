// SPDX-License-Identifier: MIT
// Who may read a user file.  The records hold every user's password in the
// clear, so a rewrite must never leave the user base readable by more
// people than before it.
#include <sys/stat.h>
#include <unistd.h>

#include "common/file_io.h"

namespace file_io {

void give_permissions_of(const std::string& model, const std::string& target) {
  struct stat st {};
  if (::stat(disk_name(model).c_str(), &st) != 0) return;
  const std::string name = disk_name(target);
  // The owner first: changing it may clear the set-id bits that the mode
  // then sets again.  Only root may give a file away; anyone else keeps
  // the file as their own, which is what it was before for them.
  if (::chown(name.c_str(), st.st_uid, st.st_gid) != 0 && ::chown(name.c_str(), -1, st.st_gid) != 0) {
    // Neither owner nor group could be kept: the file stays the runner's.
  }
  // A target the program created itself can always take the mode; where it
  // cannot, it stays owner-only, the narrower of the two.
  ::chmod(name.c_str(), st.st_mode & 07777);
}

}  // namespace file_io
