// SPDX-License-Identifier: MIT
// The one file layer of the suite.  Every open, read, write, flush, sync,
// rename, delete, size and truncate of the three programs goes through here,
// so that a test can make any chosen operation fail.
//
// Error style: each call returns true on success, or false with a text in
// *err that names the file and the reason.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/aligned_buffer.h"

namespace file_io {

enum class Op { Open, Read, Write, Flush, Sync, Rename, Delete, Size, Truncate, List };
std::string_view op_name(Op op);

// The spelling on disk of the fixed names of the file set.  The programs
// name their files as the BBS does, in upper case (USER.BBS); a board kept
// by a DOS emulator may hold them in lower case (user.bbs).  common/file_set
// chooses once, at start-up, how each fixed name is spelt in the directory
// and sets the table here, so that every open, rename and delete below
// uses that spelling while texts and messages keep the programs' own names.
// Names match the table without regard to case; any other name is used as
// given.  An empty table (the default) leaves every name as given.
void set_disk_names(std::vector<std::pair<std::string, std::string>> table);
std::string disk_name(const std::string& name);

class File {
 public:
  enum class Mode {
    Read,       // existing file, reading only
    ReadWrite,  // existing file, reading and writing
    Create,     // created empty (truncated when it exists), reading and writing
    Append,     // writes go to the end; created when missing
  };

  File() = default;
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  ~File();

  bool open(const std::string& path, Mode mode, std::string* err);
  bool is_open() const { return fd_ >= 0; }
  const std::string& path() const { return path_; }

  // Reads up to len bytes at offset; *got tells how many (short at the end).
  bool read_at(std::uint64_t offset, void* buf, std::size_t len, std::size_t* got,
               std::string* err);
  bool write_at(std::uint64_t offset, const void* buf, std::size_t len, std::string* err);
  // Writes at the end of the file (Append mode) or at the current end, as
  // far as this File has seen it: the suite's files have one writer, under
  // the directory lock.
  bool append(const void* buf, std::size_t len, std::string* err);
  // Appends several buffers, in order, in one write call.  The kernel
  // takes a large write in large pieces of page cache, so whole buffers
  // handed over together cost markedly less than one call each.
  struct Piece {
    const void* data;
    std::size_t length;
  };
  bool append_pieces(const Piece* pieces, std::size_t count, std::string* err);
  bool size(std::uint64_t* out, std::string* err);
  bool sync(std::string* err);
  // Asks the kernel to start writing the given range to disk now, without
  // waiting, so that a later sync has less left to do.  Only advice: it
  // neither fails nor counts as an operation.
  void start_writeback(std::uint64_t offset, std::uint64_t length);
  bool truncate(std::uint64_t length, std::string* err);
  void close();
  friend class MappedFile;

 private:
  bool write_all(std::uint64_t offset, bool at_end, const void* buf, std::size_t len,
                 std::string* err);
  // Where append writes on a file not opened in Append mode: learnt once,
  // then kept up by every write, so that appending costs one write call.
  bool find_end(std::string* err);
  void note_written(std::uint64_t offset, std::size_t len);
  int fd_ = -1;
  std::string path_;
  bool appending_ = false;  // opened in Append mode: the kernel writes at the end
  bool end_known_ = false;
  std::uint64_t end_ = 0;
};

bool file_size(const std::string& path, std::uint64_t* out, std::string* err);
bool file_exists(const std::string& path);
bool is_directory(const std::string& path);
// A missing file is reported through *missing (when given) as well as false.
bool remove_file(const std::string& path, std::string* err, bool* missing = nullptr);
// Renames, failing when the target exists: never replaces a file.
bool rename_noreplace(const std::string& from, const std::string& to, std::string* err);
bool sync_directory(const std::string& dir, std::string* err);
// Gives target the owner, group and permission bits of model, as far as
// the runner may; nothing happens when model does not exist.  Files the
// programs create are readable by their owner only until they take the
// place of another.
void give_permissions_of(const std::string& model, const std::string& target);
bool list_directory(const std::string& dir, std::vector<std::string>* names, std::string* err);

// The record buffers below are page-aligned (common/aligned_buffer.h).
using ::AlignedBuffer;

// Sequential reading of whole 180-byte records through a large buffer: one
// read call per buffer instead of one per record.
class RecordReader {
 public:
  explicit RecordReader(File& file, std::uint64_t start_offset = 0,
                        std::size_t buffer_records = 1024);
  enum class Next {
    Record,  // the next record is in out
    End,     // no more whole records (a trailing partial record is not one)
    Failed,  // a read failed; why in *err
  };
  Next next(unsigned char* out, std::string* err);

 private:
  File& file_;
  std::uint64_t offset_;
  AlignedBuffer buffer_;
  std::size_t filled_ = 0, used_ = 0;
  bool at_end_ = false;
};

// Sequential writing through a buffer of whole records, written at a running
// offset (or appended), one write call per full buffer.
class RecordWriter {
 public:
  RecordWriter(File& file, bool append, std::uint64_t start_offset = 0,
               std::size_t buffer_records = 1024);
  bool put(const unsigned char* record, std::string* err);
  bool flush(std::string* err);
  std::uint64_t records_written() const { return written_; }

 private:
  File& file_;
  bool append_;
  std::uint64_t offset_;
  AlignedBuffer buffer_;
  std::size_t filled_ = 0;
  std::size_t capacity_;
  std::uint64_t written_ = 0;
};

// A read-only view of the first bytes of an open file, for a program that
// reads the same records more than once and in any order: the bytes are the
// page cache's own, with no copy into a buffer and no read call per visit.
// The file must not shrink while it is mapped (a page beyond the new end
// would fault); the directory lock keeps the suite's own programs off it.
class MappedFile {
 public:
  MappedFile() = default;
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;
  ~MappedFile();

  // Maps length bytes from the start of the file, which is open for
  // reading.  Counts as one read, so that a test can make it fail.  A
  // length of 0 maps nothing and succeeds.
  bool map(const File& file, std::uint64_t length, std::string* err);
  const unsigned char* data() const { return data_; }
  std::size_t size() const { return size_; }

  // How the mapping is about to be read, for the kernel's read-ahead: front
  // to back, or in any order.  Either way every page is asked for at once.
  // Only advice: it neither fails nor counts as an operation.
  enum class Access { Sequential, Random };
  void advise(Access access);
  void unmap();

 private:
  unsigned char* data_ = nullptr;
  std::size_t size_ = 0;
};

}  // namespace file_io
