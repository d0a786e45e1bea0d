// SPDX-License-Identifier: MIT
// How the reports read a user file (they never write it), and the
// helpers they share for its dates and their output.
#pragma once

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <string_view>

#include "common/call_date.h"
#include "common/file_io.h"
#include "common/user_record.h"

// What a path names, told without following a symbolic link.  The user
// files are plain files: a link, a folder, a FIFO or a device in their
// place is refused, so that a planted name can neither point a run at
// another file nor keep it reading forever.
enum class FileKind { Plain, Missing, Link, Other };
FileKind kind_of(const std::string& path, std::string* what);
// The refusal of anything but a plain file ("Cannot open file USER.BBS!"
// and why, on a line of its own); empty for a plain file, and for a
// missing one where missing_is_fine.
std::string not_plain_file(const std::string& path, bool missing_is_fine);
// "Cannot open file USER.OLD!" and why, on a line of its own in the form
// every program gives a reason (common/reason.h); without a last line end,
// which the caller's words add.
std::string cannot_open_file(const std::string& path, const std::string& why);

// Reads a user file front to back through a buffer, calling visit with
// each whole record and its number; *stray receives the count of bytes
// after the last whole record.  Anything but a plain file is refused.
using RecordVisitor = std::function<void(const unsigned char* record, std::uint64_t number)>;
// At most limit records are read; *stray then still tells the bytes after
// the file's last whole record, and *total (when given) its whole records.
bool for_each_record(const std::string& path, const RecordVisitor& visit, std::uint64_t* stray,
                     std::string* err, std::uint64_t limit = UINT64_MAX,
                     std::uint64_t* total = nullptr);

class OutputFile;

// Output gathered in a buffer and handed on in large pieces, to a stream
// or to an export's new file.
class OutputChunks {
 public:
  explicit OutputChunks(std::ostream& out) : stream_(&out) {}
  explicit OutputChunks(OutputFile& file) : file_(&file) {}
  std::string& buffer() { return buffer_; }
  // Hands the buffer on once it is large; false when that failed.
  bool maybe_flush(std::string* err) { return buffer_.size() < CHUNK || flush(err); }
  bool flush(std::string* err);

 private:
  static constexpr std::size_t CHUNK = 1 << 20;
  std::ostream* stream_ = nullptr;
  OutputFile* file_ = nullptr;
  std::string buffer_;
};

// The last-call date of a record: a real day of the calendar, written the
// way the BBS writes it, "14 Sep 89  21:13:00", or without the time.  The
// two-digit year follows the suite's rule (common/call_date.h).  check,
// list and import share this one reading of what a date is.
bool is_real_date(std::string_view last_call_date);
// "1989-09-14" for a real date written at out, which has room for its
// ISO_DATE_SIZE bytes; false, with nothing written, for a text that is no
// real date.
inline constexpr std::size_t ISO_DATE_SIZE = 10;
bool write_iso_date(std::string_view last_call_date, char* out);

// Days since the last call as the reports tell it: days_since_call
// (common/call_date.h), but NEVER_CALLED for an empty date, so that a user
// who never called is told apart and older than any real age.
inline constexpr std::int32_t NEVER_CALLED = INT32_MAX;
std::int32_t call_age(std::string_view last_call_date, std::int32_t today);

// The whole user file, for the subcommands that compare two files or
// rewrite one: at most MAX_RECORDS whole records, and the count of
// the bytes after them.  The records are the page cache's own, mapped, not
// a copy: the lock keeps the suite's programs from cutting the file short
// meanwhile.
class UserFileView {
 public:
  // A missing file is empty where missing_is_fine.
  bool open(const std::string& path, bool missing_is_fine, std::string* err);
  std::string_view records() const {
    return std::string_view(reinterpret_cast<const char*>(map_.data()), map_.size());
  }
  std::uint64_t stray() const { return stray_; }
  // Whether the file was not there, where missing_is_fine.
  bool missing() const { return missing_; }

 private:
  file_io::File file_;
  file_io::MappedFile map_;
  std::uint64_t stray_ = 0;
  bool missing_ = false;
};
