// SPDX-License-Identifier: MIT
#include "report/user_file_view.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <optional>

#include "common/file_io.h"
#include "common/file_set.h"
#include "common/reason.h"
#include "report/output_file.h"

// Guards the opening of user files, walks or maps their records, and judges the date of a last
// call. kind_of classifies a path, and refusal turns that into the message that not_plain_file and
// UserFileView::open give before anything is opened. From there a file is either streamed through
// for_each_record or mapped whole by open, which leaves out a trailing partial record. Dates pass
// one strict test, real_date, on which is_real_date and write_iso_date both rest.
FileKind kind_of(const std::string& path, std::string* what) {
  struct stat st {};
  // lstat does not follow a link, so a symbolic link is seen as one even when it points to a plain
  // file.
  if (::lstat(file_io::disk_name(path).c_str(), &st) != 0) {
    if (what) *what = errno == ENOENT ? "missing" : std::strerror(errno);
    return errno == ENOENT ? FileKind::Missing : FileKind::Other;
  }
  if (S_ISREG(st.st_mode)) return FileKind::Plain;
  if (what) {
    *what = S_ISLNK(st.st_mode)    ? "a symbolic link"
            : S_ISDIR(st.st_mode)  ? "a folder"
            : S_ISFIFO(st.st_mode) ? "a FIFO"
            : S_ISSOCK(st.st_mode) ? "a socket"
                                   : "a device";
  }
  return S_ISLNK(st.st_mode) ? FileKind::Link : FileKind::Other;
}

namespace {

// The refusal of a file found to be of that kind (what in words).
std::string refusal(const std::string& path, FileKind kind, const std::string& what,
                    bool missing_is_fine) {
  // An empty string means the file may be used. A missing file is accepted only where the caller
  // allows it.
  if (kind == FileKind::Plain || (kind == FileKind::Missing && missing_is_fine)) return "";
  if (kind == FileKind::Missing) return cannot_open_file(path, path + " is not there");
  return cannot_open_file(path, path + " is " + what + ", not a plain file");
}

}  // namespace

std::string not_plain_file(const std::string& path, bool missing_is_fine) {
  std::string what;
  const FileKind kind = kind_of(path, &what);
  return refusal(path, kind, what, missing_is_fine);
}

std::string cannot_open_file(const std::string& path, const std::string& why) {
  std::string text = "Cannot open file " + path + "!\n" + reason_line(why);
  // Drops the last character of the reason line; callers such as run_export add the line break
  // themselves.
  text.pop_back();
  return text;
}

bool for_each_record(const std::string& path, const RecordVisitor& visit, std::uint64_t* stray,
                     std::string* err, std::uint64_t limit, std::uint64_t* total) {
  // A missing file is let through here, so that the open below reports it.
  if (std::string refused = not_plain_file(path, true); !refused.empty()) {
    *err = refused;
    return false;
  }
  file_io::File file;
  std::uint64_t size = 0;
  if (!file.open(path, file_io::File::Mode::Read, err) || !file.size(&size, err)) return false;
  // Large reads: a file can be far larger than any board.
  file_io::RecordReader reader(file, 0, 8192);
  unsigned char record[RECORD_SIZE];
  std::uint64_t n = 0;
  // Stopping at the limit leaves the rest unread, so the count then comes from the file's size:
  // with a limit of 10, a file of 25 records and 5 bytes visits 10, and gives a total of 25 and a
  // stray of 5.
  for (; n < limit; ++n) {
    file_io::RecordReader::Next got = reader.next(record, err);
    if (got == file_io::RecordReader::Next::Failed) return false;
    if (got == file_io::RecordReader::Next::End) break;
    // The visitor sees the same buffer each time; the next read overwrites it.
    visit(record, n);
  }
  // A file that grew while it was read has its size counted at the end.
  if (n == limit) n = records_in_size(size);
  *stray = size >= n * RECORD_SIZE ? (size - n * RECORD_SIZE) % RECORD_SIZE : 0;
  if (total) *total = n;
  return true;
}

// An empty buffer succeeds without touching the file or the stream, so an extra flush at the end
// does no harm. *err is set here only for the stream; a file's write gets err passed on.
bool OutputChunks::flush(std::string* err) {
  if (buffer_.empty()) return true;
  bool ok = true;
  if (file_) {
    ok = file_->write(buffer_.data(), buffer_.size(), err);
  } else {
    stream_->write(buffer_.data(), static_cast<std::streamsize>(buffer_.size()));
    if (!*stream_) {
      *err = "cannot write to standard output";
      ok = false;
    }
  }
  // Cleared after a failure too: the chunk is lost, and the caller has to stop on the false
  // result, as write_export does by reporting failure.
  buffer_.clear();
  return ok;
}

namespace {

bool digit(char c) { return c >= '0' && c <= '9'; }

int full_year(int two_digit_year) { return 1970 + years_since_1970(two_digit_year); }

}  // namespace

namespace {

// Both characters must be digits before their value counts: with most 23, "23" passes, while "24"
// and " 9" fail.
bool two_digits_up_to(const char* two, int most) {
  return digit(two[0]) && digit(two[1]) && (two[0] - '0') * 10 + (two[1] - '0') <= most;
}

// "  21:13:00" after the date, as the board writes the time of the call.
bool board_time(std::string_view text) {
  const char* t = text.data();
  // The length is tested first, which keeps every index below within the text.
  return text.size() == 10 && t[0] == ' ' && t[1] == ' ' && two_digits_up_to(t + 2, 23) &&
         t[4] == ':' && two_digits_up_to(t + 5, 59) && t[7] == ':' && two_digits_up_to(t + 8, 59);
}

// The date when the text is one, as parsed.
std::optional<CallDate> real_date(std::string_view last_call_date) {
  // The whole form the board writes ends just before the field's last
  // byte; that form needs no search for its NUL first.  A NUL among the
  // first nine bytes fails the tests below either way.
  const bool timed = last_call_date.size() >= 20 && last_call_date[19] == '\0' &&
                     board_time(std::string_view(last_call_date.data() + 9, 10));
  std::string_view text = timed ? std::string_view(last_call_date.data(), 19)
                                : up_to_nul(last_call_date);
  // Two forms are accepted: the nine characters of the date alone, or these and ten of time, 19 in
  // all. Shorter text leaves an empty rest, which board_time refuses, so the indexes below stay in
  // range.
  if (!timed && text.size() != 9 && !board_time(text.substr(std::min<std::size_t>(9, text.size()))))
    return std::nullopt;
  // The day may be padded with a blank, as in " 5", but its second character must be a digit. The
  // blanks at 2 and 6 hold the month's three letters in place.
  if (!(digit(text[0]) || text[0] == ' ') || !digit(text[1]) || text[2] != ' ' || text[6] != ' ' ||
      !digit(text[7]) || !digit(text[8]))
    return std::nullopt;
  CallDate date = parse_call_date(text);
  if (date.month < 1 || date.month > 12) return std::nullopt;
  if (date.day < 1 || date.day > days_in_month(date.month, years_since_1970(date.year)))
    return std::nullopt;
  return date;
}

}  // namespace

bool is_real_date(std::string_view last_call_date) { return real_date(last_call_date).has_value(); }

// Writes exactly ten characters and no NUL, so out needs room for ten and the caller must know the
// length. When the text is no real date, out is left untouched.
bool write_iso_date(std::string_view last_call_date, char* out) {
  std::optional<CallDate> date = real_date(last_call_date);
  if (!date) return false;
  const int year = full_year(date->year);
  // For the year 1994 the divisions give 1, 9, 9 and 4.
  out[0] = static_cast<char>('0' + year / 1000);
  out[1] = static_cast<char>('0' + year / 100 % 10);
  out[2] = static_cast<char>('0' + year / 10 % 10);
  out[3] = static_cast<char>('0' + year % 10);
  out[4] = '-';
  out[5] = static_cast<char>('0' + date->month / 10);
  out[6] = static_cast<char>('0' + date->month % 10);
  out[7] = '-';
  out[8] = static_cast<char>('0' + date->day / 10);
  out[9] = static_cast<char>('0' + date->day % 10);
  return true;
}

// A field that starts with NUL counts as never called, whatever bytes follow it. Other text is not
// checked as a date here; run_set asks is_real_date beside it for that reason.
std::int32_t call_age(std::string_view last_call_date, std::int32_t today) {
  if (up_to_nul(last_call_date).empty()) return NEVER_CALLED;
  return days_since_call(last_call_date, today);
}

bool UserFileView::open(const std::string& path, bool missing_is_fine, std::string* err) {
  std::string what;
  const FileKind kind = kind_of(path, &what);
  if (std::string refused = refusal(path, kind, what, missing_is_fine); !refused.empty()) {
    *err = refused;
    return false;
  }
  // A missing file that is allowed counts as opened, with nothing mapped; missing_ is what sets it
  // apart from an empty file.
  missing_ = kind == FileKind::Missing;
  if (missing_) return true;
  std::uint64_t size = 0;
  if (!file_.open(path, file_io::File::Mode::Read, err) || !file_.size(&size, err)) return false;
  // Counted from the size before mapping, so a file over the limit is refused without being
  // mapped.
  if (records_in_size(size) > MAX_RECORDS) {
    *err = path + " holds " + std::to_string(records_in_size(size)) + " records, more than the " +
           std::to_string(MAX_RECORDS) + " the programs count";
    return false;
  }
  // The bytes past the last whole record are kept out of the mapping and only counted, so that
  // callers can report them.
  stray_ = size % RECORD_SIZE;
  if (!map_.map(file_, size - stray_, err)) return false;
  map_.advise(file_io::MappedFile::Access::Once);
  return true;
}
