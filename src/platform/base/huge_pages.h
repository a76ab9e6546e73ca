#pragma once
// Memory for large, long-lived blocks (parsed upload records, stored punch lists), offered
// to the kernel for transparent huge pages. Touching fresh memory page by page is the main
// cost of filling millions of records on a virtual machine; with 2 MiB pages the same
// memory takes a few hundred times fewer faults. The advice is only a hint: where huge
// pages are unavailable nothing changes.
//
// Thread-safety: the functions may be called from any thread; a LargeMemory belongs to its
// owner.
#include <cstddef>

namespace platform {

inline constexpr size_t kHugePageBytes = size_t{2} << 20;

// Advises huge pages for the whole 2 MiB pages inside [data, data + bytes); a no-op for
// ranges that contain none. The memory must be mapped and owned by the caller.
void AdviseHugePages(void* data, size_t bytes);

// The usable size of a block asked for with `bytes`: requests of more than half a huge
// page are rounded up to whole huge pages.
size_t LargeBlockSize(size_t bytes);
// A block of LargeBlockSize(bytes) bytes aligned for any type. A block of whole huge pages
// is a mapping of its own, aligned to a huge page and advised as such; smaller ones come
// from the heap. Throws std::bad_alloc when no memory is left.
void* AllocateLarge(size_t bytes);
// Gives back a block from AllocateLarge asked for with the same byte count.
void FreeLarge(void* p, size_t bytes) noexcept;

// A standard allocator over AllocateLarge, for containers whose capacity is reserved once
// (chunks of append-only storage) or that are rebuilt whole when they grow (hash tables).
template <class T>
struct LargeAllocator {
  using value_type = T;
  LargeAllocator() = default;
  template <class U>
  LargeAllocator(const LargeAllocator<U>&) noexcept {}  // NOLINT: conversion between element types

  T* allocate(size_t n) { return static_cast<T*>(AllocateLarge(n * sizeof(T))); }
  void deallocate(T* p, size_t n) noexcept { FreeLarge(p, n * sizeof(T)); }

  template <class U>
  bool operator==(const LargeAllocator<U>&) const noexcept {
    return true;
  }
};

// An owning handle to one AllocateLarge block (uninitialised memory).
class LargeMemory {
 public:
  explicit LargeMemory(size_t bytes) : size_(LargeBlockSize(bytes)), data_(AllocateLarge(bytes)) {}
  ~LargeMemory() { FreeLarge(data_, size_); }
  LargeMemory(const LargeMemory&) = delete;
  LargeMemory& operator=(const LargeMemory&) = delete;

  void* data() const { return data_; }
  size_t size() const { return size_; }

 private:
  size_t size_;
  void* data_;
};

}  // namespace platform
