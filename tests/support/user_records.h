// SPDX-License-Identifier: MIT
// One way for every test to make user records: a UserFields names the fields
// a test cares about, and make_user turns it into a record whose other
// bytes are not zero, so that a program that rebuilds a record instead of
// carrying it shows up.  Also the whole-file forms of records.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "common/user_record.h"
#include "common/vocabulary.h"

// The fields of one user, in record order.  Everything left out is a new
// record's default, except the privilege, which is a plain caller's.
struct UserFields {
  std::string name = "Some User";
  std::string address = "1 Main St";
  std::string password{};
  std::uint16_t times_called = 0;
  std::int16_t help_level = Novice;
  std::int16_t tabs_sent = 0;
  std::int16_t last_msg_area = 1;
  std::uint16_t option_bits = OPT_LORE;
  std::int16_t privilege = Normal;
  std::string last_call{};  // as the BBS writes it; empty: never called
  std::int16_t time_today = 0;
  std::uint16_t status = 0;  // status flags: STATUS_MARK and bits no program reads
  std::int16_t upload_kb = 0;
  std::int16_t download_kb = 0;
  std::int16_t download_today_kb = 0;
  std::int16_t last_file_area = 1;
  std::uint8_t screen_width = 80;
  std::uint8_t screen_height = 24;
  std::int16_t credit = 0;  // cents
  std::int16_t debit = 0;   // cents
  // Seeds the reserved bytes, so that records alike in every field still
  // differ byte for byte.
  int tag = 0;
  // Leaves the bytes after each NUL and the reserved areas zero, as in a new
  // record, for a test that states what a record's hidden bytes look like.
  bool zero_hidden_bytes = false;
};

// The bytes after each text's NUL are filler characters and the reserved
// areas hold a pattern: none of them is ever zero.
inline void fill_hidden_bytes(UserRecord& r, int tag) {
  r.name.fill('#');
  r.address.fill('@');
  for (std::size_t i = 0; i < r.reserved1.size(); ++i) {
    r.reserved1[i] = static_cast<unsigned char>(0xA0 + i + (tag >> (8 * (i % 4))));
  }
  r.password.fill('^');
  r.reserved2 = {0x5A, 0xA5};
  r.last_call_date.fill('~');
}

inline UserRecord make_user(const UserFields& u) {
  UserRecord r = new_user_record();
  if (!u.zero_hidden_bytes) fill_hidden_bytes(r, u.tag);
  set_text(r.name, u.name);
  set_text(r.address, u.address);
  set_text(r.password, u.password);
  r.times_called = u.times_called;
  r.help_level = u.help_level;
  r.tabs_sent = u.tabs_sent;
  r.last_msg_area = u.last_msg_area;
  r.option_bits = u.option_bits;
  r.privilege = u.privilege;
  set_text(r.last_call_date, u.last_call);
  r.time_today = u.time_today;
  r.status_flags = u.status;
  r.upload_kb = u.upload_kb;
  r.download_kb = u.download_kb;
  r.download_today_kb = u.download_today_kb;
  r.last_file_area = u.last_file_area;
  r.screen_width = u.screen_width;
  r.screen_height = u.screen_height;
  r.credit_cents = u.credit;
  r.debit_cents = u.debit;
  return r;
}

inline std::uint16_t mark_if(bool marked) { return marked ? STATUS_MARK : 0; }

inline UserRecord mark(UserRecord r) {
  r.status_flags |= STATUS_MARK;
  return r;
}

inline UserRecord unmark(UserRecord r) {
  r.status_flags &= static_cast<std::uint16_t>(~STATUS_MARK);
  return r;
}

// One record as the 180 bytes of the file.
inline std::string bytes_of(const UserRecord& r) {
  RecordBytes raw = encode_record(r);
  return std::string(reinterpret_cast<const char*>(raw.data()), raw.size());
}

// A user file holding the records in order.
inline std::string user_file_bytes(const std::vector<UserRecord>& records) {
  std::string bytes;
  for (const UserRecord& r : records) bytes += bytes_of(r);
  return bytes;
}

// n records of nothing but the byte c, for tests that only move records
// and never read them.
inline std::string filler_records(char c, int n) {
  return std::string(static_cast<std::size_t>(n) * RECORD_SIZE, c);
}

// A file's whole records, one string each; a trailing part is dropped.
inline std::vector<std::string> records_in(const std::string& bytes) {
  std::vector<std::string> records;
  for (std::size_t at = 0; at + RECORD_SIZE <= bytes.size(); at += RECORD_SIZE) {
    records.push_back(bytes.substr(at, RECORD_SIZE));
  }
  return records;
}
