/*
 * Serves large blocks from their own huge-page-aligned mappings and small ones from the heap. No
 * header records which was used: freeing repeats the size test, so it depends on the caller's byte
 * count.
 */
#include "platform/base/huge_pages.h"

#include <sys/mman.h>

#include <cstdint>
#include <new>

namespace platform {
namespace {

// Exactly 1 MiB still goes to the heap; one byte more gets a mapping of 2 MiB.
bool OnHugePages(size_t bytes) { return bytes > kHugePageBytes / 2; }

uintptr_t AlignUp(uintptr_t v) { return (v + kHugePageBytes - 1) & ~(uintptr_t{kHugePageBytes} - 1); }

}  // namespace

void AdviseHugePages(void* data, size_t bytes) {
  const auto begin = reinterpret_cast<uintptr_t>(data);
  const uintptr_t first = AlignUp(begin);
  // Rounding goes inward: a 4 MiB range starting at 1 MiB is advised only from 2 to 4 MiB.
  const uintptr_t last = (begin + bytes) & ~(uintptr_t{kHugePageBytes} - 1);
  if (last > first) ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}

size_t LargeBlockSize(size_t bytes) { return OnHugePages(bytes) ? AlignUp(bytes) : bytes; }

void* AllocateLarge(size_t bytes) {
  if (!OnHugePages(bytes)) return ::operator new(bytes);
  const size_t size = LargeBlockSize(bytes);
  // Map one huge page more than needed and keep the aligned part.
  const size_t span = size + kHugePageBytes;
  void* mapped = ::mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) throw std::bad_alloc();
  const auto base = reinterpret_cast<uintptr_t>(mapped);
  const uintptr_t aligned = AlignUp(base);
  // mmap aligns only to ordinary pages, so the unaligned head and the leftover tail are given
  // back.
  if (aligned > base) ::munmap(mapped, aligned - base);
  const uintptr_t end = aligned + size;
  if (base + span > end) ::munmap(reinterpret_cast<void*>(end), base + span - end);
  void* block = reinterpret_cast<void*>(aligned);
  ::madvise(block, size, MADV_HUGEPAGE);
  return block;
}

void FreeLarge(void* p, size_t bytes) noexcept {
  if (p == nullptr) return;
  if (!OnHugePages(bytes)) {
    ::operator delete(p);
    return;
  }
  ::munmap(p, LargeBlockSize(bytes));
}

}  // namespace platform
