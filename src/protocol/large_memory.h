#pragma once
// Memory for large parse results, offered to the kernel for transparent huge pages.
// Touching fresh memory page by page is the main cost of parsing a large body on a
// virtual machine; with 2 MiB pages the same memory takes a few hundred times fewer faults.
// The advice is only a hint: where huge pages are unavailable nothing changes.
//
// Thread-safety: a LargeMemory belongs to its owner; AdviseHugePages may be called from
// any thread.
#include <cstddef>

namespace protocol {

inline constexpr size_t kHugePageBytes = 2 * 1024 * 1024;

// Advises huge pages for the whole 2 MiB pages inside [data, data + bytes); a no-op for
// ranges that contain none. The memory must be mapped and owned by the caller.
void AdviseHugePages(void* data, size_t bytes);

// An uninitialised buffer of at least `bytes` bytes aligned to `alignment` (a power of
// two). Buffers of kHugePageBytes or more are aligned to and sized in whole huge pages and
// advised as such.
class LargeMemory {
 public:
  LargeMemory(size_t bytes, size_t alignment);
  ~LargeMemory();
  LargeMemory(const LargeMemory&) = delete;
  LargeMemory& operator=(const LargeMemory&) = delete;

  void* data() const { return data_; }
  size_t size() const { return size_; }

 private:
  void* data_;
  size_t size_;
};

}  // namespace protocol
