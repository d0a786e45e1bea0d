// SPDX-License-Identifier: MIT
#include "report/user_file_image.h"

#include <optional>

#include "common/file_io.h"

// Reads a user file record by record, sends output on in chunks, and interprets the text of a last
// call. for_each_record hands each whole record to the visitor in file order, reusing one buffer,
// so a visitor must copy what it wants to keep. Date checks go through real_date, which
// is_real_date and iso_date share; days_since_call skips it and tells only empty text apart.
bool for_each_record(const std::string& path, const RecordVisitor& visit, std::uint64_t* stray, std::string* err) {
  file_io::File file;
  std::uint64_t size = 0;
  if (!file.open(path, file_io::File::Mode::Read, err) || !file.size(&size, err)) return false;
  file_io::RecordReader reader(file);
  unsigned char record[RECORD_SIZE];
  std::uint64_t n = 0;
  // n is both the number of the record handed out and, once the loop ends, the count of whole
  // records read, from which the stray bytes follow: 10 records and 5 more bytes give 5.
  for (;; ++n) {
    file_io::RecordReader::Next got = reader.next(record, err);
    if (got == file_io::RecordReader::Next::Failed) return false;
    if (got == file_io::RecordReader::Next::End) break;
    visit(record, n);
  }
  // A file that grew while it was read has its size counted at the end.
  *stray = size >= n * RECORD_SIZE ? (size - n * RECORD_SIZE) % RECORD_SIZE : 0;
  return true;
}

bool OutputChunks::flush(std::string* err) {
  if (buffer_.empty()) return true;
  bool ok = true;
  if (file_) {
    ok = file_->append(buffer_.data(), buffer_.size(), err);
  } else {
    stream_->write(buffer_.data(), static_cast<std::streamsize>(buffer_.size()));
    if (!*stream_) {
      *err = "cannot write to standard output";
      ok = false;
    }
  }
  // The chunk is dropped even when the write failed, so a later flush does not send it again.
  buffer_.clear();
  return ok;
}

namespace {

bool leap_year(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int days_in_month(int month, int year) {
  // month indexes the table directly and must be 1 to 12; real_date tests the month before it
  // asks.
  static constexpr int DAYS[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && leap_year(year) ? 29 : DAYS[month - 1];
}

bool digit(char c) { return c >= '0' && c <= '9'; }

std::string_view up_to_nul(std::string_view text) {
  std::size_t end = text.find('\0');
  return end == std::string_view::npos ? text : text.substr(0, end);
}

int full_year(int two_digit_year) { return 1970 + years_since_1970(two_digit_year); }

}  // namespace

namespace {

// The date when the text is one, as parsed.
std::optional<CallDate> real_date(std::string_view last_call_date) {
  std::string_view text = up_to_nul(last_call_date);
  // The tests below read up to index 8, so shorter text has to leave here.
  if (text.size() < 9) return std::nullopt;
  if (!(digit(text[0]) || text[0] == ' ') || !digit(text[1]) || !digit(text[7]) || !digit(text[8]))
    return std::nullopt;
  CallDate date = parse_call_date(text);
  if (date.month < 1 || date.month > 12) return std::nullopt;
  // The full year settles 29 February: it passes in 2000, which 400 divides, and fails in 1999.
  if (date.day < 1 || date.day > days_in_month(date.month, full_year(date.year))) return std::nullopt;
  return date;
}

}  // namespace

bool is_real_date(std::string_view last_call_date) { return real_date(last_call_date).has_value(); }

std::string iso_date(std::string_view last_call_date) {
  std::optional<CallDate> date = real_date(last_call_date);
  if (!date) return "";
  const int year = full_year(date->year);
  // Each digit is cut out by division, so months and days keep their leading zero: month 3 gives
  // '0' and '3'. The array has no NUL, hence the explicit length.
  const char text[10] = {static_cast<char>('0' + year / 1000),     static_cast<char>('0' + year / 100 % 10),
                         static_cast<char>('0' + year / 10 % 10),  static_cast<char>('0' + year % 10),
                         '-',
                         static_cast<char>('0' + date->month / 10), static_cast<char>('0' + date->month % 10),
                         '-',
                         static_cast<char>('0' + date->day / 10),   static_cast<char>('0' + date->day % 10)};
  return std::string(text, sizeof text);
}

// Text that is not a real date still yields a number here, so callers that care must ask
// is_real_date as well. A call dated after today gives a negative count.
std::int32_t days_since_call(std::string_view last_call_date, std::int32_t today) {
  std::string_view text = up_to_nul(last_call_date);
  if (text.empty()) return NEVER_CALLED;
  return today - call_day_number(parse_call_date(text));
}
