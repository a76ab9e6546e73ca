#include "app/storage/chunk_memory.h"

#include <cstdint>

#ifdef __linux__
#include <sys/mman.h>
#endif

namespace app::storage {

#ifdef __linux__
namespace {

// Chunks of more than half a huge page get one of their own.
bool OnHugePage(size_t bytes) { return bytes > kHugeChunkBytes / 2 && bytes <= kHugeChunkBytes; }

}  // namespace

void* AllocateChunk(size_t bytes) {
  if (!OnHugePage(bytes)) return ::operator new(bytes);
  // Map twice the size and keep the aligned half, so the chunk covers one huge page.
  const size_t span = 2 * kHugeChunkBytes;
  void* mapped = mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) throw std::bad_alloc();
  const auto base = reinterpret_cast<uintptr_t>(mapped);
  const uintptr_t aligned = (base + kHugeChunkBytes - 1) & ~(uintptr_t{kHugeChunkBytes} - 1);
  if (aligned > base) munmap(mapped, aligned - base);
  const uintptr_t end = aligned + kHugeChunkBytes;
  if (base + span > end) munmap(reinterpret_cast<void*>(end), base + span - end);
  void* chunk = reinterpret_cast<void*>(aligned);
  madvise(chunk, kHugeChunkBytes, MADV_HUGEPAGE);  // a hint: without huge pages it is ordinary memory
  return chunk;
}

void FreeChunk(void* p, size_t bytes) noexcept {
  if (!OnHugePage(bytes)) {
    ::operator delete(p);
    return;
  }
  munmap(p, kHugeChunkBytes);
}

#else

void* AllocateChunk(size_t bytes) { return ::operator new(bytes); }
void FreeChunk(void* p, size_t) noexcept { ::operator delete(p); }

#endif

}  // namespace app::storage
