// Scratch folders with a small USER.BBS, and runs of the built RAV_TESK in
// them.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "common/user_record.h"
#include "tests/support/program_run.h"

// What a test says about one user; everything else is a new record's
// default, with the record's own tag in the address so that records stay
// tellable apart byte for byte.
struct TestUser {
  std::string name = "Some User";
  std::uint16_t calls = 0;
  std::string date{};
  std::int16_t privilege = 2;
  bool deleted = false;
  std::int16_t upload_kb = 0;
  std::int16_t download_kb = 0;
  std::string tag{};
};

std::string record_bytes(const TestUser& user);
std::string join_records(const std::vector<std::string>& records,
                         const std::vector<std::size_t>& order);

class ScratchFolder {
 public:
  ScratchFolder();
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }
  void write(const std::string& name, const std::string& bytes) const;
  std::string read(const std::string& name) const;
  bool exists(const std::string& name) const;
  // Every plain file of the folder with its contents.
  std::map<std::string, std::string> files() const;

  // USER.BBS made of the users in order; returns each record's bytes.
  std::vector<std::string> write_users(const std::vector<TestUser>& users) const;

  // Runs RAV_TESK in the folder; env entries are "NAME=value".
  ProgramRun run(const std::vector<std::string>& args,
                 const std::vector<std::string>& env = {}) const;

 private:
  std::string path_;
};

// The banner every run that gets past the usage text starts with.
inline const std::string BANNER =
    "RAV_TESK: USER.BBS sort program.\nVersion 2.4  16 September, 1989\n\n";
