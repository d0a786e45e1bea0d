// SPDX-License-Identifier: MIT
#include "common/aligned_buffer.h"

#include <cstring>

namespace {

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

AlignedBuffer::AlignedBuffer(std::size_t size, const std::nothrow_t&)
    : data_(static_cast<unsigned char*>(
          ::operator new[](size == 0 ? 1 : size, PAGE_ALIGNMENT, std::nothrow))),
      size_(data_ ? size : 0) {
  if (data_) std::memset(data_.get(), 0, size_);
}
