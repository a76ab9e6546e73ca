#pragma once
// Memory for the chunks of the punch and operation-log lists. A large chunk is mapped on
// its own, aligned to a huge page (kHugeChunkBytes) and marked for transparent huge pages
// where the system offers them: a table of millions of punches then takes a
// page fault per 2 MiB instead of per 4 KiB, and far fewer TLB entries when it is copied
// out. A chunk of more than half that size gets a huge page of its own; smaller chunks
// come from the ordinary heap.
//
// ChunkAllocator is a standard allocator over these two sources, for containers whose
// capacity is reserved once.
//
// Thread-safety: the functions may be called from any thread.
#include <cstddef>
#include <new>

namespace app::storage {

inline constexpr size_t kHugeChunkBytes = size_t{2} << 20;

// bytes of memory, suitably aligned for any type; throws std::bad_alloc when none is left.
void* AllocateChunk(size_t bytes);
// Gives back memory from AllocateChunk with the same byte count.
void FreeChunk(void* p, size_t bytes) noexcept;

template <class T>
struct ChunkAllocator {
  using value_type = T;
  ChunkAllocator() = default;
  template <class U>
  ChunkAllocator(const ChunkAllocator<U>&) noexcept {}  // NOLINT: conversion between element types

  T* allocate(size_t n) { return static_cast<T*>(AllocateChunk(n * sizeof(T))); }
  void deallocate(T* p, size_t n) noexcept { FreeChunk(p, n * sizeof(T)); }

  template <class U>
  bool operator==(const ChunkAllocator<U>&) const noexcept {
    return true;
  }
};

}  // namespace app::storage
