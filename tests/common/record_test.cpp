// SPDX-License-Identifier: MIT
// The 180-byte layout: every field at its offset in little-endian, and a
// record read and written back is byte-identical.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>
#include <string>

#include "common/call_date.h"
#include "common/user_record.h"

namespace {

// Checks the user record's byte layout against images built by hand, and the fixed-width text
// fields on their own. bytes_of and record_of wrap encode_record and decode_record so that records
// and plain strings can be compared. The field table pairs a setter with the bytes it must
// produce, and each pair is tested in both directions. Further tests check complete records,
// including defaults and random bytes, and then what set_text and text_of do at the edges of a
// field.
std::string bytes_of(const UserRecord& r) {
  RecordBytes b = encode_record(r);
  return std::string(b.begin(), b.end());
}

// The decoder gets a bare pointer and no length, so `bytes` must hold a full 180-byte record.
UserRecord record_of(const std::string& bytes) {
  return decode_record(reinterpret_cast<const unsigned char*>(bytes.data()));
}

// 180 zero bytes except `field` at `offset`.
std::string image(std::size_t offset, const std::string& field) {
  std::string b(180, '\0');
  // Replaces as many bytes as it inserts, so the image stays 180 long. The last field just fits:
  // 178 + 2 = 180. One that ran past the end would lengthen the string and fail the comparison.
  b.replace(offset, field.size(), field);
  return b;
}

// 1, 2, 3 ... width: a field landing one byte off, or one byte too wide or
// narrow, shows in the image.
template <typename Array>
void fill_counting(Array& a) {
  // Counting from 1 keeps zero out of the field, so a byte that was not copied stands out. The
  // last byte is filled as well, with no room left for a NUL.
  for (std::size_t i = 0; i < a.size(); ++i) a[i] = static_cast<typename Array::value_type>(i + 1);
}

// Must give the same sequence as fill_counting: a width of 3 gives the bytes 1, 2, 3.
std::string counting(std::size_t width) {
  std::string s;
  for (std::size_t i = 0; i < width; ++i) s += static_cast<char>(i + 1);
  return s;
}

// Two bytes, low first; a plain literal would stop at a zero byte.
std::string two(unsigned lo, unsigned hi) {
  return std::string{static_cast<char>(lo), static_cast<char>(hi)};
}

// One value described twice: `set` stores it in the record and `bytes` spells out its encoding.
// For example, -1234 is 0xFB2E in two's complement and so is stored as 2E FB.
struct FieldCase {
  const char* field;
  std::size_t offset;
  std::string bytes;
  std::function<void(UserRecord&)> set;
};

// Offsets written out as numbers on purpose: the test must not share the
// layout constants that it checks.
// clang-format off
const FieldCase FIELDS[] = {
    {"name", 0, counting(36), [](UserRecord& r) { fill_counting(r.name); }},
    {"address", 36, counting(36), [](UserRecord& r) { fill_counting(r.address); }},
    {"reserved1", 72, counting(40), [](UserRecord& r) { fill_counting(r.reserved1); }},
    {"password", 112, counting(16), [](UserRecord& r) { fill_counting(r.password); }},
    {"times_called", 128, two(0xB2, 0xA1), [](UserRecord& r) { r.times_called = 0xA1B2; }},
    {"help_level", 130, two(0xFE, 0xFF), [](UserRecord& r) { r.help_level = -2; }},
    {"tabs_sent", 132, two(0x02, 0x01), [](UserRecord& r) { r.tabs_sent = 0x0102; }},
    {"reserved2", 134, counting(2), [](UserRecord& r) { fill_counting(r.reserved2); }},
    {"last_msg_area", 136, two(0x04, 0x03), [](UserRecord& r) { r.last_msg_area = 0x0304; }},
    {"option_bits", 138, two(0xB8, 0x80), [](UserRecord& r) { r.option_bits = 0x80B8; }},
    {"privilege", 140, two(0x0B, 0x00), [](UserRecord& r) { r.privilege = 11; }},
    {"last_call_date", 142, counting(20), [](UserRecord& r) { fill_counting(r.last_call_date); }},
    {"time_today", 162, two(0x06, 0x05), [](UserRecord& r) { r.time_today = 0x0506; }},
    {"status_flags", 164, two(0x01, 0x81), [](UserRecord& r) { r.status_flags = 0x8101; }},
    {"upload_kb", 166, two(0x08, 0x07), [](UserRecord& r) { r.upload_kb = 0x0708; }},
    {"download_kb", 168, two(0xFF, 0x7F), [](UserRecord& r) { r.download_kb = 32767; }},
    {"download_today_kb", 170, two(0x00, 0x80), [](UserRecord& r) { r.download_today_kb = -32768; }},
    {"last_file_area", 172, two(0x0A, 0x09), [](UserRecord& r) { r.last_file_area = 0x090A; }},
    {"screen_width", 174, "\xC3", [](UserRecord& r) { r.screen_width = 0xC3; }},
    {"screen_height", 175, "\x19", [](UserRecord& r) { r.screen_height = 25; }},
    {"credit_cents", 176, two(0x39, 0x30), [](UserRecord& r) { r.credit_cents = 12345; }},
    {"debit_cents", 178, two(0x2E, 0xFB), [](UserRecord& r) { r.debit_cents = -1234; }},
};
// clang-format on

TEST(RecordLayout, EachFieldEncodesAtItsOffsetAndDecodesBack) {
  for (const FieldCase& c : FIELDS) {
    SCOPED_TRACE(c.field);
    // The image is zero outside the field under test, so this relies on a default-made record
    // being all zeros.
    UserRecord r;
    c.set(r);
    std::string expected = image(c.offset, c.bytes);
    // Compares the whole record, so a write that spills into a neighbouring field fails too.
    EXPECT_EQ(bytes_of(r), expected);
    // Decodes the hand-made image and not the encoder's output; a mistake made alike in both
    // directions would otherwise cancel out.
    EXPECT_EQ(record_of(expected), r);
  }
}

TEST(RecordLayout, KnownRecordHasExactBytes) {
  // Starts from the defaults, so the image below also needs the values at 130, 136, 138, 140, 172
  // and 174, which this test does not set.
  UserRecord r = new_user_record();
  set_text(r.name, "Ann Lee");
  set_text(r.last_call_date, "01 Oct 89  21:13:00");
  r.times_called = 300;
  r.credit_cents = 150;
  r.status_flags = 0x0001;
  std::string expected(180, '\0');
  expected.replace(0, 7, "Ann Lee");
  // 300 is 0x012C, stored low byte first. The explicit length 2 matters in the lines below, where
  // a literal holding a zero byte would otherwise end early.
  expected.replace(128, 2, "\x2C\x01", 2);
  expected.replace(130, 2, "\x06\x00", 2);
  expected.replace(136, 2, "\x01\x00", 2);
  expected.replace(138, 2, "\x08\x00", 2);
  expected.replace(140, 2, "\xFE\xFF", 2);
  // 19 characters in a field of 20; the zero already in the image serves as the closing NUL.
  expected.replace(142, 19, "01 Oct 89  21:13:00");
  expected.replace(164, 2, "\x01\x00", 2);
  expected.replace(172, 2, "\x01\x00", 2);
  // Two one-byte fields in one go: 0x50 is a width of 80 and 0x18 a height of 24.
  expected.replace(174, 2, "\x50\x18", 2);
  expected.replace(176, 2, "\x96\x00", 2);
  EXPECT_EQ(bytes_of(r), expected);
}

TEST(RecordLayout, NewRecordIsZeroExceptTheDefaults) {
  UserRecord r = new_user_record();
  std::string expected(180, '\0');
  expected.replace(130, 2, "\x06\x00", 2);
  expected.replace(136, 2, "\x01\x00", 2);
  expected.replace(138, 2, "\x08\x00", 2);
  expected.replace(140, 2, "\xFE\xFF", 2);
  expected.replace(172, 2, "\x01\x00", 2);
  expected.replace(174, 2, "\x50\x18", 2);
  EXPECT_EQ(bytes_of(r), expected);
  // The date field of a new record is empty text, which must parse to a zero date and not to
  // garbage.
  EXPECT_EQ(parse_call_date(text_of(r.last_call_date)), (CallDate{0, 0, 0}));
}

TEST(RecordLayout, RandomRecordsRoundTripByteForByte) {
  // A fixed seed gives the same records in each run, so a failure can be repeated.
  std::mt19937 rng(180);
  for (int n = 0; n < 2000; ++n) {
    std::string raw(180, '\0');
    for (char& c : raw) c = static_cast<char>(rng());
    // Starting from raw bytes covers what no setter would produce: reserved bytes, unknown flag
    // bits and leftovers after a NUL must all survive.
    EXPECT_EQ(bytes_of(record_of(raw)), raw);
  }
}

TEST(TextField, SetTextWritesOneNulAndKeepsTheBytesAfterIt) {
  TextField<16> field;
  // A filler other than zero shows which bytes set_text leaves alone.
  field.fill('\xEE');
  set_text(field, "Bob");
  EXPECT_EQ(std::string(field.data(), 16), std::string("Bob\0", 4) + std::string(12, '\xEE'));
  EXPECT_EQ(text_of(field), "Bob");

  // Empty text writes a single NUL over the B; the rest of the old name stays behind it.
  set_text(field, "");
  EXPECT_EQ(std::string(field.data(), 16), std::string("\0ob\0", 4) + std::string(12, '\xEE'));
}

TEST(TextField, LongTextIsCutToLeaveRoomForTheNul) {
  TextField<16> field{};
  set_text(field, "Abcdefghijklmnopqrstuvwxyz");
  // A field of 16 keeps 15 characters, A to o, and the last byte goes to the NUL.
  EXPECT_EQ(text_of(field), "Abcdefghijklmno");
  EXPECT_EQ(field[15], '\0');
}

TEST(TextField, TextWithoutNulEndsAtTheFieldWidth) {
  // No NUL anywhere: text_of must stop at the width of 4 and not read on.
  TextField<4> field{'W', 'X', 'Y', 'Z'};
  EXPECT_EQ(text_of(field), "WXYZ");
}

}  // namespace
