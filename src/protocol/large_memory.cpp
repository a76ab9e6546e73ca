/*
 * Rounds addresses inward for the advice and sizes outward for the allocation, so that a large
 * buffer consists wholly of huge pages the advice can cover.
 */
#include "protocol/large_memory.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>
#include <new>

namespace protocol {

void AdviseHugePages(void* data, size_t bytes) {
  const auto begin = reinterpret_cast<uintptr_t>(data);
  // Rounds up, while last rounds down: a 5 MiB range starting at address 1 MiB is advised from 2
  // to 6 MiB.
  const uintptr_t first = (begin + kHugePageBytes - 1) & ~(uintptr_t{kHugePageBytes} - 1);
  const uintptr_t last = (begin + bytes) & ~(uintptr_t{kHugePageBytes} - 1);
  if (last > first) ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}

LargeMemory::LargeMemory(size_t bytes, size_t alignment) {
  const bool huge = bytes >= kHugePageBytes;
  if (huge) {
    alignment = kHugePageBytes;
    // aligned_alloc wants a multiple of the alignment: 3 MiB becomes 4 MiB.
    bytes = (bytes + kHugePageBytes - 1) / kHugePageBytes * kHugePageBytes;
  } else {
    alignment = alignment < alignof(std::max_align_t) ? alignof(std::max_align_t) : alignment;
    bytes = (bytes + alignment - 1) / alignment * alignment;
  }
  data_ = std::aligned_alloc(alignment, bytes);
  if (data_ == nullptr) throw std::bad_alloc();
  size_ = bytes;
  if (huge) AdviseHugePages(data_, size_);
}

LargeMemory::~LargeMemory() { std::free(data_); }

}  // namespace protocol
