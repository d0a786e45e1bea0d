// Helpers of the command tests: a scratch directory per test, sample
// records that carry bytes no command may touch, and byte-for-byte checks
// of the user files.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/file_io.h"
#include "common/file_set.h"
#include "common/user_record.h"

// Each test runs in a folder of its own, since the file names are fixed and
// relative; the previous working directory comes back afterwards.
class ScratchDirectory {
 public:
  ScratchDirectory() : previous_(std::filesystem::current_path()) {
    std::string pattern = (std::filesystem::temp_directory_path() / "commands_XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
      ADD_FAILURE() << "no scratch directory";
      return;
    }
    path_ = pattern;
    std::filesystem::current_path(path_);
  }
  ~ScratchDirectory() {
    std::error_code ec;
    std::filesystem::current_path(previous_, ec);
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path previous_, path_;
};

// A user whose reserved bytes, bytes after each NUL, uninterpreted status
// bits and untouched option bits are all nonzero.
inline UserRecord sample_user(const std::string& name, std::int16_t privilege = 2,
                              bool marked = false) {
  UserRecord r{};
  r.name.fill('~');
  r.address.fill('%');
  r.password.fill('^');
  set_text(r.name, name);
  set_text(r.address, "12 Harbour Road");
  set_text(r.password, "Secret");
  for (std::size_t i = 0; i < r.reserved1.size(); ++i)
    r.reserved1[i] = static_cast<unsigned char>(0xA0 + i);
  r.reserved2 = {0x5A, 0xC3};
  r.times_called = 321;
  r.help_level = 4;
  r.tabs_sent = 5;
  r.last_msg_area = 7;
  r.option_bits = 0x0148;  // Lore plus two bits the editor never changes
  r.privilege = privilege;
  set_text(r.last_call_date, "14 Sep 89 21:04:11");
  r.time_today = 33;
  r.status_flags = static_cast<std::uint16_t>(0x8240 | (marked ? 1 : 0));
  r.upload_kb = 1200;
  r.download_kb = 3400;
  r.download_today_kb = 56;
  r.last_file_area = 9;
  r.screen_width = 80;
  r.screen_height = 25;
  r.credit_cents = 1999;
  r.debit_cents = 250;
  return r;
}

inline std::vector<UserRecord> sample_users(int n) {
  std::vector<UserRecord> users;
  for (int i = 0; i < n; ++i) users.push_back(sample_user("User Number" + std::to_string(i)));
  return users;
}

inline void write_user_file(const std::string& name, const std::vector<UserRecord>& users) {
  std::string bytes;
  for (const UserRecord& r : users) {
    RecordBytes b = encode_record(r);
    bytes.append(reinterpret_cast<const char*>(b.data()), b.size());
  }
  file_io::File f;
  std::string err;
  ASSERT_TRUE(f.open(name, file_io::File::Mode::Create, &err)) << err;
  ASSERT_TRUE(f.write_at(0, bytes.data(), bytes.size(), &err)) << err;
}

inline void write_plain_file(const std::string& name, const std::string& text) {
  file_io::File f;
  std::string err;
  ASSERT_TRUE(f.open(name, file_io::File::Mode::Create, &err)) << err;
  ASSERT_TRUE(f.write_at(0, text.data(), text.size(), &err)) << err;
}

// The whole file; empty when it does not exist.
inline std::string file_contents(const std::string& name) {
  file_io::File f;
  std::string err;
  if (!f.open(name, file_io::File::Mode::Read, &err)) return {};
  std::uint64_t size = 0;
  if (!f.size(&size, &err)) return {};
  std::string bytes(size, '\0');
  std::size_t got = 0;
  if (!f.read_at(0, bytes.data(), bytes.size(), &got, &err)) return {};
  bytes.resize(got);
  return bytes;
}

// The file holds exactly these records, byte for byte; a failure names the
// first record and offset that differ.
inline ::testing::AssertionResult holds_records(const std::string& name,
                                                const std::vector<UserRecord>& expected) {
  std::string bytes = file_contents(name);
  if (bytes.size() != expected.size() * RECORD_SIZE)
    return ::testing::AssertionFailure() << name << " is " << bytes.size() << " bytes, expected "
                                         << expected.size() << " records";
  for (std::size_t i = 0; i < expected.size(); ++i) {
    RecordBytes want = encode_record(expected[i]);
    for (std::size_t k = 0; k < RECORD_SIZE; ++k) {
      unsigned char got = static_cast<unsigned char>(bytes[i * RECORD_SIZE + k]);
      if (got != want[k])
        return ::testing::AssertionFailure()
               << name << " record " << i << " differs at offset " << k << ": "
               << int(got) << " instead of " << int(want[k]);
    }
  }
  return ::testing::AssertionSuccess();
}

