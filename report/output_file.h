// SPDX-License-Identifier: MIT
// Where an export goes with -o: a new file, readable by its owner only,
// made beside the target and renamed into its place once it is whole and
// synced.  An interrupted export leaves the target as it was; an existing
// target's permissions never carry over to the passwords; nothing that
// was there is opened, followed or removed.
//
// The folder is opened once and every step works relative to it, so a
// name changed by another account between the check and the rename
// cannot send the export elsewhere: the rename only replaces the entry.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class OutputFile {
 public:
  OutputFile() = default;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  // Removes the new file unless commit put it in place.
  ~OutputFile();

  enum class Opened {
    Ready,
    Refused,  // the target may not be replaced; nothing was touched
    Failed,   // the new file could not be made
  };
  // Refuses a target that exists and is not a plain file, is a symbolic
  // link (a dangling one too), or is the same file, device and inode, as
  // any of guarded (those that exist).
  Opened open(const std::string& target, const std::vector<std::string>& guarded, std::string* err);
  // Appends, and starts the disk on what was written, so that commit's
  // sync has little left to wait for.
  bool write(const char* data, std::size_t length, std::string* err);
  // Syncs the new file, renames it over the target and syncs the folder.
  bool commit(std::string* err);

 private:
  void discard();
  std::string target_, base_, scratch_;
  int folder_ = -1;
  int fd_ = -1;
  std::uint64_t written_ = 0;
};
