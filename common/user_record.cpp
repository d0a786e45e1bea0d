// SPDX-License-Identifier: MIT
#include "common/user_record.h"

#include <cstring>

namespace {

using namespace record_layout;

// Low byte first whatever the byte order of the host: 0x1234 is stored as 34 12.
void put_u16(unsigned char* p, std::size_t at, std::uint16_t v) {
  p[at] = static_cast<unsigned char>(v & 0xFF);
  p[at + 1] = static_cast<unsigned char>(v >> 8);
}

void put_i16(unsigned char* p, std::size_t at, std::int16_t v) {
  // The cast keeps the bit pattern, so -2 is written as FE FF and record_i16 reads it back as -2.
  put_u16(p, at, static_cast<std::uint16_t>(v));
}

template <typename Array>
void get_bytes(const unsigned char* p, std::size_t at, Array& out) {
  // The count comes from the array, not from the layout, so each array in UserRecord must be as
  // wide as its field; a wider one would run into the field behind it.
  std::memcpy(out.data(), p + at, out.size());
}

template <typename Array>
void put_bytes(unsigned char* p, std::size_t at, const Array& in) {
  std::memcpy(p + at, in.data(), in.size());
}

}  // namespace

// p must point to RECORD_SIZE readable bytes. Nothing is checked or cut at a NUL here: the texts
// come over with every byte they hold, and text_view finds their end later.
UserRecord decode_record(const unsigned char* p) {
  UserRecord r;
  get_bytes(p, NAME, r.name);
  get_bytes(p, ADDRESS, r.address);
  get_bytes(p, RESERVED1, r.reserved1);
  get_bytes(p, PASSWORD, r.password);
  // Read as unsigned, so a count above 32767 does not turn negative.
  r.times_called = record_u16(p, TIMES_CALLED);
  r.help_level = record_i16(p, HELP_LEVEL);
  r.tabs_sent = record_i16(p, TABS_SENT);
  get_bytes(p, RESERVED2, r.reserved2);
  r.last_msg_area = record_i16(p, LAST_MSG_AREA);
  r.option_bits = record_u16(p, OPTION_BITS);
  r.privilege = record_i16(p, PRIVILEGE);
  get_bytes(p, LAST_CALL_DATE, r.last_call_date);
  r.time_today = record_i16(p, TIME_TODAY);
  r.status_flags = record_u16(p, STATUS_FLAGS);
  r.upload_kb = record_i16(p, UPLOAD_KB);
  r.download_kb = record_i16(p, DOWNLOAD_KB);
  r.download_today_kb = record_i16(p, DOWNLOAD_TODAY_KB);
  r.last_file_area = record_i16(p, LAST_FILE_AREA);
  r.screen_width = p[SCREEN_WIDTH];
  r.screen_height = p[SCREEN_HEIGHT];
  r.credit_cents = record_i16(p, CREDIT_CENTS);
  r.debit_cents = record_i16(p, DEBIT_CENTS);
  return r;
}

// The fields cover all 180 bytes without a gap, so p needs no clearing beforehand, and encoding a
// decoded record gives back the same bytes. That holds only while each field is handled both here
// and in decode_record.
void encode_record(const UserRecord& r, unsigned char* p) {
  put_bytes(p, NAME, r.name);
  put_bytes(p, ADDRESS, r.address);
  put_bytes(p, RESERVED1, r.reserved1);
  put_bytes(p, PASSWORD, r.password);
  put_u16(p, TIMES_CALLED, r.times_called);
  put_i16(p, HELP_LEVEL, r.help_level);
  put_i16(p, TABS_SENT, r.tabs_sent);
  put_bytes(p, RESERVED2, r.reserved2);
  put_i16(p, LAST_MSG_AREA, r.last_msg_area);
  put_u16(p, OPTION_BITS, r.option_bits);
  put_i16(p, PRIVILEGE, r.privilege);
  put_bytes(p, LAST_CALL_DATE, r.last_call_date);
  put_i16(p, TIME_TODAY, r.time_today);
  put_u16(p, STATUS_FLAGS, r.status_flags);
  put_i16(p, UPLOAD_KB, r.upload_kb);
  put_i16(p, DOWNLOAD_KB, r.download_kb);
  put_i16(p, DOWNLOAD_TODAY_KB, r.download_today_kb);
  put_i16(p, LAST_FILE_AREA, r.last_file_area);
  p[SCREEN_WIDTH] = r.screen_width;
  p[SCREEN_HEIGHT] = r.screen_height;
  put_i16(p, CREDIT_CENTS, r.credit_cents);
  put_i16(p, DEBIT_CENTS, r.debit_cents);
}

RecordBytes encode_record(const UserRecord& record) {
  RecordBytes bytes{};
  encode_record(record, bytes.data());
  return bytes;
}

UserRecord new_user_record() {
  // The member initialisers zero every field, so the texts are empty and the caller has to supply
  // the name.
  UserRecord r;
  r.help_level = 6;
  // Negative, so it sorts below 0 under the V key: encode_keys turns the low byte FE into 7E, and
  // 00 into 80.
  r.privilege = -2;
  r.option_bits = 0x0008;
  r.screen_width = 80;
  r.screen_height = 24;
  r.last_msg_area = 1;
  r.last_file_area = 1;
  return r;
}
