#pragma once
// An append-only list kept in arrival order, stored in chunks whose capacity is fixed when
// they are made: appending never moves or copies what is already stored, and the memory
// beyond the stored elements is at most one partly filled chunk. Chunks start small (a
// device with a handful of punches costs little) and double up to one huge page
// (platform/base/huge_pages.h), so a list of millions of records carries almost no
// overhead beyond the records themselves.
//
// Thread-safety: none; the owner guards the list.
#include <algorithm>
#include <bit>
#include <cstddef>
#include <span>
#include <vector>

#include "platform/base/huge_pages.h"

namespace app::storage {

template <class T>
class ChunkedList {
 public:
  static constexpr size_t kFirstChunk = 8;
  static constexpr size_t kMaxChunk = platform::kHugePageBytes / sizeof(T);

  size_t size() const noexcept { return size_; }
  bool empty() const noexcept { return size_ == 0; }

  // The element at position (which must exist), found in constant time: chunk k holds
  // kFirstChunk << k elements until that reaches kMaxChunk, and kMaxChunk after.
  const T& operator[](size_t position) const {
    if (position < kDoublingElements) {
      const size_t chunk = static_cast<size_t>(std::bit_width(position / kFirstChunk + 1)) - 1;
      return chunks_[chunk][position - kFirstChunk * ((size_t{1} << chunk) - 1)];
    }
    const size_t rest = position - kDoublingElements;
    return chunks_[kDoublingChunks + rest / kMaxChunk][rest % kMaxChunk];
  }

  // Appends copies of items, in their order.
  void Append(std::span<const T> items) {
    while (!items.empty()) {
      if (chunks_.empty() || chunks_.back().size() == chunks_.back().capacity()) AddChunk();
      Chunk& chunk = chunks_.back();
      const size_t n = std::min(items.size(), chunk.capacity() - chunk.size());
      chunk.insert(chunk.end(), items.begin(), items.begin() + static_cast<std::ptrdiff_t>(n));
      items = items.subspan(n);
      size_ += n;
    }
  }

  // Appends copies of every element, in arrival order, to out.
  void CopyTo(std::vector<T>& out) const {
    for (const Chunk& chunk : chunks_) out.insert(out.end(), chunk.begin(), chunk.end());
  }

  // The elements at positions [offset, offset + count), which must exist: a view of them
  // in place when they lie in one chunk, otherwise copies put into scratch (emptied
  // first) and a view of those. A view in place stays valid, and its elements unchanged,
  // for the life of the list whatever is appended meanwhile: chunks never move their
  // elements, and the list has no way to change or remove one.
  std::span<const T> Range(size_t offset, size_t count, std::vector<T>& scratch) const {
    size_t within = offset;
    for (const Chunk& chunk : chunks_) {
      if (within >= chunk.size()) {
        within -= chunk.size();
        continue;
      }
      if (count <= chunk.size() - within) return std::span<const T>(chunk.data() + within, count);
      break;
    }
    scratch.clear();
    CopyRange(offset, count, scratch);
    return scratch;
  }

  // Appends copies of the elements at positions [offset, offset + count) that exist, in
  // arrival order, to out.
  void CopyRange(size_t offset, size_t count, std::vector<T>& out) const {
    for (const Chunk& chunk : chunks_) {
      if (count == 0) return;
      if (offset >= chunk.size()) {
        offset -= chunk.size();
        continue;
      }
      const size_t n = std::min(count, chunk.size() - offset);
      const auto first = chunk.begin() + static_cast<std::ptrdiff_t>(offset);
      out.insert(out.end(), first, first + static_cast<std::ptrdiff_t>(n));
      count -= n;
      offset = 0;
    }
  }

 private:
  // Chunks of kFirstChunk << k elements for k below this, then chunks of kMaxChunk.
  static constexpr size_t kDoublingChunks = [] {
    size_t k = 0;
    while ((kFirstChunk << k) < kMaxChunk) ++k;
    return k;
  }();
  static constexpr size_t kDoublingElements = kFirstChunk * ((size_t{1} << kDoublingChunks) - 1);

  void AddChunk() {
    const size_t k = chunks_.size();
    chunks_.emplace_back().reserve(k < kDoublingChunks ? kFirstChunk << k : kMaxChunk);
  }

  using Chunk = std::vector<T, platform::LargeAllocator<T>>;
  std::vector<Chunk> chunks_;
  size_t size_ = 0;
};

}  // namespace app::storage
