// SPDX-License-Identifier: MIT
// A block of memory that starts on a page boundary, for file data.  The
// kernel copies file data to and from a buffer that is merely 16-byte
// aligned (what the heap gives for large blocks) about a third slower.
#pragma once

#include <cstddef>
#include <memory>
#include <new>

// Advice for a large block about to be filled once from start to end: in
// large pages, and faulted in at once rather than one page at a time on its
// first write.  Only advice; where the kernel declines, nothing changes.
void prepare_for_filling(void* start, std::size_t bytes);

class AlignedBuffer {
 public:
  static constexpr std::size_t PAGE = 4096;

  // Zero-filled; throws std::bad_alloc when the memory cannot be had.
  explicit AlignedBuffer(std::size_t size);
  // The same, but empty (data() null, size() 0) when the memory cannot be
  // had, for a caller that can do with less.
  AlignedBuffer(std::size_t size, const std::nothrow_t&);

  unsigned char* data() { return data_.get(); }
  const unsigned char* data() const { return data_.get(); }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }

 private:
  struct Release {
    void operator()(unsigned char* p) const;
  };
  std::unique_ptr<unsigned char[], Release> data_;
  std::size_t size_ = 0;
};
