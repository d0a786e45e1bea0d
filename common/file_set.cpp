#include "common/file_set.h"

std::string message_file_name(long n) { return std::to_string(n) + ".BBS"; }

SwapResult replace_with_backup(std::string* err) {
  using namespace file_io;
  bool missing = false;
  std::string why;
  if (!remove_file(USER_BAK, &why, &missing) && !missing && file_exists(USER_BAK)) {
    if (err) *err = why;
    return SwapResult::Unchanged;
  }
  if (!rename_noreplace(USER_BBS, USER_BAK, &why)) {
    if (err) *err = why;
    return SwapResult::Unchanged;
  }
  if (!rename_noreplace(USER_SCRATCH, USER_BBS, &why)) {
    if (err) *err = why;
    // Without a USER.BBS the board has no users at all; put the old file
    // back rather than leave the directory half swapped.
    if (rename_noreplace(USER_BAK, USER_BBS, nullptr)) return SwapResult::Unchanged;
    return SwapResult::HalfDone;
  }
  if (!sync_directory(".", &why)) {
    if (err) *err = why;
    return SwapResult::NotDurable;
  }
  return SwapResult::Done;
}

std::string swap_failure_message(SwapResult result, const std::string& err) {
  switch (result) {
    case SwapResult::Done:
      return "";
    case SwapResult::Unchanged:
      return "\nError: " + err + ".\nUSER.BBS was left unchanged; the new contents are in USER.$$$.\n";
    case SwapResult::HalfDone:
      return "\nError: " + err +
             ".\nUSER.BBS is missing: the old contents are in USER.BAK, the new contents in USER.$$$.\n";
    case SwapResult::NotDurable:
      return "\nError: " + err + ".\nUSER.BBS was replaced, but the change may not survive a power loss.\n";
  }
  return "";
}

bool finish_scratch_file(file_io::File& scratch, std::string* err) {
  if (!scratch.sync(err)) return false;
  scratch.close();
  return true;
}
