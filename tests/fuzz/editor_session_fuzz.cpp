// SPDX-License-Identifier: MIT
// The editor's command loop driven by random key streams over a fake
// console, on a scratch USER.BBS and USER.OLD: no crash, no sanitizer
// report, no hang (the fake clock makes every time-out immediate), and
// every record survives.  Commands may change the fields the editor
// writes and move records between the two files; everything else of each
// record (the reserved bytes, the last-call date, the status bits other
// than the mark, the option bits the editor never touches) stays, and
// only new records can join.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "common/user_record.h"
#include "editor/editor.h"
#include "editor/user_file.h"
#include "tests/fuzz/fuzz_input.h"
#include "tests/support/fake_platform.h"

namespace fs = std::filesystem;

namespace {

// Bits 3, 4, 5 and 7 of option_bits and bit 0 of status_flags are the
// editor's to change.
constexpr std::uint16_t EDITOR_OPTION_BITS = 0x00B8;

std::string record_bytes(const UserRecord& r) {
  RecordBytes raw = encode_record(r);
  return std::string(reinterpret_cast<const char*>(raw.data()), raw.size());
}

UserRecord test_user(int n, bool marked) {
  UserRecord r = new_user_record();
  set_text(r.name, "User Number" + std::to_string(n));
  set_text(r.address, std::to_string(n) + " Harbour Road");
  set_text(r.password, "Secret");
  for (std::size_t i = 0; i < r.reserved1.size(); ++i) {
    r.reserved1[i] = static_cast<unsigned char>(n * 31 + i);
  }
  r.reserved2 = {static_cast<unsigned char>(n), 0xA5};
  set_text(r.last_call_date, std::to_string(10 + n) + " Sep 89  12:00:00");
  r.privilege = static_cast<std::int16_t>(2 * (n % 7) - 2);
  r.option_bits = static_cast<std::uint16_t>(0x0108 | (n << 9));
  r.status_flags = static_cast<std::uint16_t>((n << 4) | (marked ? 1 : 0));
  r.times_called = static_cast<std::uint16_t>(n * 3);
  return r;
}

// What no command may change in a record.
std::string identity(const UserRecord& r) {
  std::string id(reinterpret_cast<const char*>(r.reserved1.data()), r.reserved1.size());
  id.append(reinterpret_cast<const char*>(r.reserved2.data()), r.reserved2.size());
  id.append(r.last_call_date.data(), r.last_call_date.size());
  id += std::to_string(r.status_flags & ~1u) + "/" +
        std::to_string(r.option_bits & ~EDITOR_OPTION_BITS);
  return id;
}

std::string read_whole(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void add_identities(const std::string& bytes, std::multiset<std::string>* ids) {
  for (std::size_t at = 0; at + RECORD_SIZE <= bytes.size(); at += RECORD_SIZE) {
    ids->insert(identity(decode_record(reinterpret_cast<const unsigned char*>(bytes.data()) + at)));
  }
}

std::string SCRATCH_DIR;
std::string USER_BBS_BYTES, USER_OLD_BYTES;
std::multiset<std::string> ORIGINAL;
std::string NEW_RECORD;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The editor works in the current directory; corpus and artifact paths
  // given to the fuzzer must therefore be absolute.
  std::string pattern = (fs::temp_directory_path() / "userbbs-fuzz.XXXXXX").string();
  if (!::mkdtemp(pattern.data()) || ::chdir(pattern.c_str()) != 0) std::abort();
  SCRATCH_DIR = pattern;
  std::atexit([] {
    std::error_code ec;
    fs::remove_all(SCRATCH_DIR, ec);
  });
  for (int n = 0; n < 6; ++n) USER_BBS_BYTES += record_bytes(test_user(n, n % 3 == 1));
  for (int n = 6; n < 9; ++n) USER_OLD_BYTES += record_bytes(test_user(n, n == 7));
  add_identities(USER_BBS_BYTES + USER_OLD_BYTES, &ORIGINAL);
  NEW_RECORD = identity(new_user_record());
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  for (const auto& e : fs::directory_iterator(".")) fs::remove_all(e.path());
  std::ofstream("USER.BBS", std::ios::binary) << USER_BBS_BYTES;
  std::ofstream("USER.OLD", std::ios::binary) << USER_OLD_BYTES;

  FakeEditor f;
  f.console.ended = true;
  f.clock.idle_step = 1000;  // time-outs at once
  f.ed.full_screen = data[0] & 1;
  f.ed.start_expanded = data[0] & 3;
  f.ed.password_limit = static_cast<std::int16_t>(data[0] >> 4);
  for (int key : keys_of(data + 1, size - 1)) f.console.keys.push_back(static_cast<KeyCode>(key));
  try {
    if (open_user_file(f.ed) == OpenResult::Opened) main_loop(f.ed);
  } catch (const CarrierLost&) {
  } catch (const UserTimedOut&) {
  } catch (const RemoteBreak&) {
  }
  close_user_files(f.ed);

  if (fs::exists("USER.$$$")) __builtin_trap();
  const std::string bbs = read_whole("USER.BBS"), old = read_whole("USER.OLD");
  if (bbs.size() % RECORD_SIZE != 0 || old.size() % RECORD_SIZE != 0) __builtin_trap();
  std::multiset<std::string> now;
  add_identities(bbs + old, &now);
  for (const std::string& id : ORIGINAL) {
    auto found = now.find(id);
    if (found == now.end()) __builtin_trap();  // a record was lost or rebuilt
    now.erase(found);
  }
  for (const std::string& id : now) {
    if (id != NEW_RECORD) __builtin_trap();  // a record was doubled
  }
  return 0;
}
