// SPDX-License-Identifier: MIT
// The 180-byte user record of USER.BBS and USER.OLD.
//
// The BBS itself reads and writes these files, so the layout is an outside
// format: little-endian integers and fixed-width NUL-terminated texts at the
// offsets below, with no header and no padding.  This is the only file that
// knows the offsets; everything else works on UserRecord.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/text.h"

inline constexpr std::size_t RECORD_SIZE = 180;

// Offsets and widths of every field, in file order.
namespace record_layout {
inline constexpr std::size_t NAME = 0, NAME_WIDTH = 36;
inline constexpr std::size_t ADDRESS = 36, ADDRESS_WIDTH = 36;
inline constexpr std::size_t RESERVED1 = 72, RESERVED1_WIDTH = 40;
inline constexpr std::size_t PASSWORD = 112, PASSWORD_WIDTH = 16;
inline constexpr std::size_t TIMES_CALLED = 128;
inline constexpr std::size_t HELP_LEVEL = 130;
inline constexpr std::size_t TABS_SENT = 132;
inline constexpr std::size_t RESERVED2 = 134, RESERVED2_WIDTH = 2;
inline constexpr std::size_t LAST_MSG_AREA = 136;
inline constexpr std::size_t OPTION_BITS = 138;
inline constexpr std::size_t PRIVILEGE = 140;
inline constexpr std::size_t LAST_CALL_DATE = 142, LAST_CALL_DATE_WIDTH = 20;
inline constexpr std::size_t TIME_TODAY = 162;
inline constexpr std::size_t STATUS_FLAGS = 164;
inline constexpr std::size_t UPLOAD_KB = 166;
inline constexpr std::size_t DOWNLOAD_KB = 168;
inline constexpr std::size_t DOWNLOAD_TODAY_KB = 170;
inline constexpr std::size_t LAST_FILE_AREA = 172;
inline constexpr std::size_t SCREEN_WIDTH = 174;
inline constexpr std::size_t SCREEN_HEIGHT = 175;
inline constexpr std::size_t CREDIT_CENTS = 176;
inline constexpr std::size_t DEBIT_CENTS = 178;
inline constexpr std::size_t END = 180;
}  // namespace record_layout
static_assert(record_layout::END == RECORD_SIZE);

using RecordBytes = std::array<unsigned char, RECORD_SIZE>;

// A text field keeps all of its raw bytes, so that the bytes after the NUL
// survive a read and write of the record.
template <std::size_t Width>
using TextField = std::array<char, Width>;

struct UserRecord {
  TextField<record_layout::NAME_WIDTH> name{};
  TextField<record_layout::ADDRESS_WIDTH> address{};
  std::array<unsigned char, record_layout::RESERVED1_WIDTH> reserved1{};
  TextField<record_layout::PASSWORD_WIDTH> password{};
  std::uint16_t times_called = 0;
  std::int16_t help_level = 0;
  std::int16_t tabs_sent = 0;
  std::array<unsigned char, record_layout::RESERVED2_WIDTH> reserved2{};
  std::int16_t last_msg_area = 0;
  std::uint16_t option_bits = 0;
  std::int16_t privilege = 0;
  TextField<record_layout::LAST_CALL_DATE_WIDTH> last_call_date{};
  std::int16_t time_today = 0;
  std::uint16_t status_flags = 0;
  std::int16_t upload_kb = 0;
  std::int16_t download_kb = 0;
  std::int16_t download_today_kb = 0;
  std::int16_t last_file_area = 0;
  std::uint8_t screen_width = 0;
  std::uint8_t screen_height = 0;
  std::int16_t credit_cents = 0;
  std::int16_t debit_cents = 0;

  bool operator==(const UserRecord&) const = default;
};

// The little-endian number at `at` of a record held as bytes, for the few
// readers that need one field of many records without decoding them whole.
inline std::uint16_t record_u16(const unsigned char* bytes, std::size_t at) {
  return static_cast<std::uint16_t>(bytes[at] | (bytes[at + 1] << 8));
}
inline std::int16_t record_i16(const unsigned char* bytes, std::size_t at) {
  return static_cast<std::int16_t>(record_u16(bytes, at));
}

UserRecord decode_record(const unsigned char* bytes);
inline UserRecord decode_record(const RecordBytes& bytes) { return decode_record(bytes.data()); }
// Record n of a file's records, held as bytes.
inline const unsigned char* record_at(std::string_view records, std::size_t n) {
  return reinterpret_cast<const unsigned char*>(records.data()) + n * RECORD_SIZE;
}
void encode_record(const UserRecord& record, unsigned char* bytes);
RecordBytes encode_record(const UserRecord& record);

// The characters of a text field up to its first NUL, never beyond its width.
template <std::size_t Width>
std::string_view text_view(const TextField<Width>& field) {
  return up_to_nul(std::string_view(field.data(), Width));
}
template <std::size_t Width>
std::string text_of(const TextField<Width>& field) {
  return std::string(text_view(field));
}

// Writes the characters and one NUL, leaving the bytes after that NUL as
// they were.  A value longer than Width - 1 is cut to fit.
template <std::size_t Width>
void set_text(TextField<Width>& field, std::string_view value) {
  std::size_t n = value.size() < Width - 1 ? value.size() : Width - 1;
  for (std::size_t i = 0; i < n; ++i) field[i] = value[i];
  field[n] = '\0';
}

// The record the editor makes for a new user: zero except the defaults.
UserRecord new_user_record();
