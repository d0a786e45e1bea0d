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

// The BBS folder.  Every plain name (no '/', not "." or "..") is a file
// of the folder, and every operation on one works relative to one
// descriptor of the folder, opened once by the program that takes the
// lock (common/guard.h): openat, renameat2, unlinkat and fstatat, never
// through a symbolic link.  Until a folder is opened, plain names are
// taken relative to the current directory in the same way.  A name with a
// '/' in it is a path that the sysop gave on a command line (userbbs's
// input and output files) and is used as given.
bool open_folder(std::string* err);
void close_folder();
bool is_plain_name(const std::string& name);
// The folder's descriptor for the few callers that ask the system about a
// file themselves (common/board_watch: /proc, locks); AT_FDCWD until a
// folder is opened.  Names passed with it go through disk_name.
int folder_descriptor();

// What identifies a file whatever its name: a rename keeps it, a new file
// that takes the name has another.
struct Identity {
  std::uint64_t device = 0, inode = 0;
  bool operator==(const Identity&) const = default;
};

enum class Kind { Missing, Plain, Link, Folder, Other };

// What fstat and fstatat tell, as far as the suite looks at it.
struct Status {
  Kind kind = Kind::Missing;
  Identity id;
  std::uint32_t owner = 0, group = 0;
  std::uint32_t mode = 0;   // the permission bits
  std::uint64_t links = 0;  // names the file has
  std::uint64_t size = 0;
  // Last written, and last changed in any way (a rename included), in
  // nanoseconds since 1970.
  std::int64_t modified_ns = 0, changed_ns = 0;
};

// The status of a file of the folder, never through a link: a link is
// Kind::Link, a missing file Kind::Missing (and true).  False with *err
// only when the system cannot tell.
bool status_of(const std::string& name, Status* out, std::string* err);
// The status of the folder itself.
bool folder_status(Status* out, std::string* err);
// The status of an open descriptor; false when fstat fails.
bool status_of_descriptor(int fd, Status* out);
// True when a and b are one file that nothing has written, truncated or
// renamed in between, as far as the kernel records it: the same identity,
// size, and times of last write and last change to the nanosecond (a write
// whose time was set back still moves the change time).  Two missing files
// are the same state.
bool same_state(const Status& a, const Status& b);
// The user the programs run as.
std::uint32_t running_user();

// Why a file found where a file of the set is expected is not used: "X is
// a symbolic link; the programs do not follow links in the BBS folder",
// "X is a folder, not a plain file"; empty for a plain file.
std::string refusal_of(const std::string& name, const Status& status);
// Why a file of more than one name (a hard link) is not written to.
std::string hard_link_refusal(const std::string& name);

class File {
 public:
  // A file of the folder is never opened through a symbolic link, and only
  // a plain file is ever opened; one with more than one name (a hard link)
  // is not opened for writing, since the programs cannot tell where its
  // other names lead.
  enum class Mode {
    Read,       // existing file, reading only
    ReadWrite,  // existing file, reading and writing
    // A new file, reading and writing, owner-only.  In the folder it is
    // made fresh: whatever has the name is removed first (a scratch file a
    // crash left, or a link or file planted there), so nobody else can
    // hold it open.  A path is created, or truncated when it exists.
    Create,
    Append,  // writes go to the end; created when missing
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
  // After a failed open: true when the file was there but refused for
  // what it is (a link, not a plain file, a hard link); *err then is the
  // whole sentence to show, without its full stop.
  bool refused() const { return refused_; }
  // After an Append open: true when the file did not exist before.
  bool created() const { return created_; }
  bool status(Status* out, std::string* err) const;
  // For an fstat of what is open (common/board_watch.h); -1 when closed.
  int descriptor() const { return fd_; }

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
  bool open_in_folder(const std::string& name, Mode mode, int* fd, std::string* err);
  int fd_ = -1;
  std::string path_;
  bool refused_ = false;
  bool created_ = false;
  bool appending_ = false;  // opened in Append mode: the kernel writes at the end
  bool end_known_ = false;
  std::uint64_t end_ = 0;
};

// The size of a plain file; a link or anything else is refused, with the
// sentence of refusal_of in *err.
bool file_size(const std::string& path, std::uint64_t* out, std::string* err);
// True when anything has the name, a link included.
bool file_exists(const std::string& path);
// A missing file is reported through *missing (when given) as well as false.
bool remove_file(const std::string& path, std::string* err, bool* missing = nullptr);
// Renames a file of the folder, failing when the target exists: never
// replaces a file.  Both names must be plain names.
bool rename_noreplace(const std::string& from, const std::string& to, std::string* err);
// "." is the folder: its descriptor is synced.
bool sync_directory(const std::string& dir, std::string* err);
// Gives the open target the owner, group and permission bits of the file
// of the folder named model (a plain file, never found through a link),
// as far as the runner may; nothing happens when there is no such model.
// Files the programs create are readable by their owner only until they
// are given the permissions of the file whose place they take, on their
// descriptor and before they are closed.
void give_permissions_of(const std::string& model, File& target);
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
  // to back, its pages then mapped with populate; or once front to back,
  // with a little work on each byte, its pages read ahead but mapped as
  // they are reached: there the faults cost less than mapping a whole
  // large file first.  Only advice: it neither fails nor counts as an
  // operation.
  enum class Access { Sequential, Once };
  void advise(Access access);
  // Maps the pages that hold bytes offset to offset + length - 1 at once,
  // reading what is not in memory yet: one call costs markedly less than a
  // fault for every few pages.  Advice too; two threads may populate
  // parts of one mapping at the same time.
  void populate(std::size_t offset, std::size_t length) const;
  void unmap();

 private:
  unsigned char* data_ = nullptr;
  std::size_t size_ = 0;
};

}  // namespace file_io
