// SPDX-License-Identifier: MIT
// The file layer's buffered record streams (file_io.h): whole records read
// and written a buffer at a time.
#include <algorithm>
#include <cstring>

#include "common/fault_hooks.h"
#include "common/file_errors.h"
#include "common/file_io.h"

namespace file_io {

// Moves 180-byte records between callers and a File through one buffer per stream, which holds at
// least one record. The reader refills when less than a record is left; the writer flushes when
// the next would not fit, so the last records put wait for a flush.
RecordReader::RecordReader(File& file, std::uint64_t start_offset, std::size_t buffer_records)
    : file_(file), offset_(start_offset), buffer_(std::max<std::size_t>(buffer_records, 1) * 180) {}

RecordReader::Next RecordReader::next(unsigned char* out, std::string* err) {
  constexpr std::size_t R = 180;
  if (filled_ - used_ < R) {
    if (at_end_) return Next::End;
    std::size_t rest = filled_ - used_;
    // The cut-off start of a record moves to the front, and the read continues behind it: offset_
    // already counts those bytes.
    std::memmove(buffer_.data(), buffer_.data() + used_, rest);
    filled_ = rest;
    used_ = 0;
    std::size_t got = 0;
    if (!file_.read_at(offset_, buffer_.data() + filled_, buffer_.size() - filled_, &got, err))
      return Next::Failed;
    offset_ += got;
    filled_ += got;
    // A short read means the end of the file; whole records already buffered are still handed out.
    if (filled_ < buffer_.size()) at_end_ = true;
    // A trailing piece under 180 bytes is dropped as End, without an error.
    if (filled_ - used_ < R) return Next::End;
  }
  std::memcpy(out, buffer_.data() + used_, R);
  used_ += R;
  return Next::Record;
}

RecordWriter::RecordWriter(File& file, bool append, std::uint64_t start_offset,
                           std::size_t buffer_records)
    : file_(file),
      append_(append),
      offset_(start_offset),
      buffer_(std::max<std::size_t>(buffer_records, 1) * 180),
      capacity_(buffer_.size()) {}

bool RecordWriter::put(const unsigned char* record, std::string* err) {
  if (filled_ + 180 > capacity_ && !flush(err)) return false;
  std::memcpy(buffer_.data() + filled_, record, 180);
  filled_ += 180;
  ++written_;
  return true;
}

bool RecordWriter::flush(std::string* err) {
  if (filled_ == 0) return true;
  if (injected(Op::Flush)) return fault(err, Op::Flush, file_.path());
  bool ok = append_ ? file_.append(buffer_.data(), filled_, err)
                    : file_.write_at(offset_, buffer_.data(), filled_, err);
  if (!ok) return false;
  // Reached only after success: a failed flush keeps the buffered records and their offset.
  offset_ += filled_;
  filled_ = 0;
  return true;
}

}  // namespace file_io
