// SPDX-License-Identifier: MIT
#include "common/aligned_buffer.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstring>

namespace {

// Storage comes from the aligned operator new[] and must go back through the delete with the same
// alignment, which Release supplies to the unique_ptr.
constexpr std::align_val_t PAGE_ALIGNMENT{AlignedBuffer::PAGE};

}  // namespace

void AlignedBuffer::Release::operator()(unsigned char* p) const {
  ::operator delete[](p, PAGE_ALIGNMENT);
}

AlignedBuffer::AlignedBuffer(std::size_t size)
    : data_(static_cast<unsigned char*>(::operator new[](size == 0 ? 1 : size, PAGE_ALIGNMENT))),
      size_(size) {
  std::memset(data_.get(), 0, size_);
}

// size_ is computed from data_, so data_ must stay declared first in the class.
AlignedBuffer::AlignedBuffer(std::size_t size, const std::nothrow_t&)
    : data_(static_cast<unsigned char*>(
          ::operator new[](size == 0 ? 1 : size, PAGE_ALIGNMENT, std::nothrow))),
      size_(data_ ? size : 0) {
  if (data_) std::memset(data_.get(), 0, size_);
}

void prepare_for_filling(void* start, std::size_t bytes) {
  constexpr std::uintptr_t LARGE = 2u << 20, PAGE = AlignedBuffer::PAGE;
  const auto from = reinterpret_cast<std::uintptr_t>(start), to = from + bytes;
  // Rounded inward, so the advice stays inside the block: 6 MiB starting at 3 MiB gives 4 to 8
  // MiB. A block holding no whole large page is skipped.
  const std::uintptr_t large_from = (from + LARGE - 1) & ~(LARGE - 1), large_to = to & ~(LARGE - 1);
  if (large_from < large_to)
    ::madvise(reinterpret_cast<void*>(large_from), large_to - large_from, MADV_HUGEPAGE);
#ifdef MADV_POPULATE_WRITE
  // Follows the large-page advice, so that these faults can already be met with large pages.
  const std::uintptr_t page_from = (from + PAGE - 1) & ~(PAGE - 1), page_to = to & ~(PAGE - 1);
  if (page_from < page_to)
    ::madvise(reinterpret_cast<void*>(page_from), page_to - page_from, MADV_POPULATE_WRITE);
#endif
}
