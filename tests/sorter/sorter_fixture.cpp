/*
 * Turns short descriptions of users into encoded records, lays them down as USER.BBS in a
 * temporary folder and runs the built program there. A test keeps the record strings that
 * write_users returns and joins them in the order it expects, to compare with what read gives back
 * after the run. The folder lasts as long as its ScratchFolder object.
 */
#include "sorter_fixture.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "common/vocabulary.h"

namespace fs = std::filesystem;

std::string record_bytes(const TestUser& user) {
  UserRecord r = new_user_record();
  set_text(r.name, user.name);
  // Two users alike in all other fields need tags of their own, or their records are identical and
  // a swap goes unseen.
  set_text(r.address, user.tag.empty() ? user.name : user.tag);
  set_text(r.last_call_date, user.date);
  r.times_called = user.calls;
  r.privilege = user.privilege;
  r.upload_kb = user.upload_kb;
  r.download_kb = user.download_kb;
  // Bits the sorter never reads ride along, so a test sees that records
  // are copied whole.
  r.status_flags = static_cast<std::uint16_t>(0x0100 | (user.deleted ? STATUS_MARK : 0));
  RecordBytes raw = encode_record(r);
  return std::string(reinterpret_cast<const char*>(raw.data()), raw.size());
}

std::string join_records(const std::vector<std::string>& records,
                         const std::vector<std::size_t>& order) {
  std::string all;
  // Indexes may be left out or repeated: {2, 0} of three records gives the third, then the first.
  // One out of range throws.
  for (std::size_t i : order) all += records.at(i);
  return all;
}

ScratchFolder::ScratchFolder() {
  // mkdtemp overwrites the X's in place, so it needs a writable string, which holds the real name
  // only after the call.
  std::string pattern = (fs::temp_directory_path() / "tesk-test.XXXXXX").string();
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

ScratchFolder::~ScratchFolder() {
  std::error_code ignored;
  // A folder that lost its owner's write permission could not be emptied. The error_code overloads
  // keep a failure from throwing out of the destructor.
  fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ignored);
  fs::remove_all(path_, ignored);
}

void ScratchFolder::write(const std::string& name, const std::string& bytes) const {
  std::ofstream f(file(name), std::ios::binary | std::ios::trunc);
  f << bytes;
}

std::string ScratchFolder::read(const std::string& name) const {
  // A missing file reads as an empty string; exists tells the two apart.
  std::ifstream f(file(name), std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

bool ScratchFolder::exists(const std::string& name) const { return fs::exists(file(name)); }

std::map<std::string, std::string> ScratchFolder::files() const {
  std::map<std::string, std::string> all;
  for (const auto& entry : fs::directory_iterator(path_)) {
    if (entry.is_regular_file()) {
      std::string name = entry.path().filename().string();
      all[name] = read(name);
    }
  }
  return all;
}

std::vector<std::string> ScratchFolder::write_users(const std::vector<TestUser>& users) const {
  std::vector<std::string> records;
  std::string all;
  for (const TestUser& u : users) {
    records.push_back(record_bytes(u));
    all += records.back();
  }
  write("USER.BBS", all);
  return records;
}

ProgramRun ScratchFolder::run(const std::vector<std::string>& args,
                              const std::vector<std::string>& env) const {
  return run_program(RAV_TESK_PATH, args, path_, RunOptions{env});
}
