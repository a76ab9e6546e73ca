/*
 * Holds unparsed bytes in one contiguous block, between begin_ and end_. A read calls Prepare for
 * room, Commit for the bytes that arrived and Consume for those parsed; Release ends the cycle,
 * and the next Prepare takes a block again.
 */
#include "platform/http/detail/read_buffer.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace platform::http::detail {
namespace {

constexpr size_t kBlockSize = 8 * 1024;
constexpr size_t kPoolBlocks = 64;

// Recycled blocks of one thread; bounded, so a burst of connections leaves little behind.
struct BlockPool {
  std::vector<char*> free;
  ~BlockPool() {
    for (char* b : free) delete[] b;
  }
  char* Take() {
    if (free.empty()) return new char[kBlockSize];
    char* b = free.back();
    free.pop_back();
    return b;
  }
  void Give(char* b) {
    if (free.size() < kPoolBlocks) {
      free.push_back(b);
    } else {
      delete[] b;
    }
  }
};

BlockPool& Pool() {
  thread_local BlockPool pool;
  return pool;
}

// The capacity tells where storage goes: standard blocks join the calling thread's pool, and grown
// ones, always larger, are deleted.
void FreeStorage(char* data, size_t cap) {
  if (data == nullptr) return;
  if (cap == kBlockSize) {
    Pool().Give(data);
  } else {
    delete[] data;
  }
}

}  // namespace

ReadBuffer::ReadBuffer(size_t maxSize) : max_(std::max(maxSize, kBlockSize)) {}

ReadBuffer::~ReadBuffer() { FreeStorage(data_, cap_); }

ReadBuffer::Space ReadBuffer::Prepare() {
  if (data_ == nullptr) {
    data_ = Pool().Take();
    cap_ = kBlockSize;
  } else if (end_ == cap_ && begin_ > 0) {
    // Reclaims consumed space before growing is considered. The ranges can overlap, hence memmove.
    std::memmove(data_, data_ + begin_, end_ - begin_);
    end_ -= begin_;
    begin_ = 0;
  } else if (end_ == cap_ && cap_ < max_) {
    // begin_ is 0 here, so copying end_ bytes keeps all the data.
    size_t grown = std::min(max_, cap_ * 2);
    char* bigger = new char[grown];
    std::memcpy(bigger, data_, end_);
    FreeStorage(data_, cap_);
    data_ = bigger;
    cap_ = grown;
  }
  return Space{data_ + end_, std::min(cap_, max_) - end_};
}

void ReadBuffer::Consume(size_t n) {
  begin_ += n;
  // An emptied buffer starts over at the front, which saves the move in Prepare.
  if (begin_ == end_) begin_ = end_ = 0;
}

void ReadBuffer::Release() {
  FreeStorage(data_, cap_);
  data_ = nullptr;
  cap_ = begin_ = end_ = 0;
}

}  // namespace platform::http::detail
