#pragma once
// Block allocation of the records of one upload body. A body of thousands of lines makes
// thousands of records; allocating each on its own (with its own reference count) costs
// more than parsing its line. The arena places records of one kind side by side in blocks
// and hands out shared_ptrs that share the block's reference count (aliasing), so an item
// still owns its record by reference as ParsedItem expects.
//
// Blocks grow from kFirstBlockBytes to kLargestBlockBytes as a body goes on, so a small
// body takes little memory and a large one few blocks. Large blocks are handed to the
// kernel as candidates for huge pages, which makes touching a fresh 50 MB of records cost
// a few dozen page faults instead of tens of thousands.
//
// Lifetime: a block lives while any record in it is referenced. Holding one record's
// pointer therefore keeps its block (at most kLargestBlockBytes of records of that kind)
// alive; a consumer that keeps a record beyond the request copies it out.
//
// Thread-safety: an arena belongs to one parse on one thread. The records it hands out
// are ordinary shared objects.
#include <algorithm>
#include <cstddef>
#include <memory>
#include <new>
#include <tuple>
#include <utility>

#include "model/records.h"
#include "protocol/large_memory.h"

namespace protocol {

class RecordArena {
 public:
  static constexpr size_t kFirstBlockBytes = 16 * 1024;
  static constexpr size_t kLargestBlockBytes = kHugePageBytes;

  template <class T>
  std::shared_ptr<T> Make(T&& record) {
    auto& block = std::get<std::shared_ptr<Block<T>>>(blocks_);
    if (!block || block->Full()) {
      const size_t bytes = block ? std::min(block->Bytes() * 2, kLargestBlockBytes) : kFirstBlockBytes;
      block = std::make_shared<Block<T>>(bytes);
    }
    return std::shared_ptr<T>(block, block->Emplace(std::move(record)));
  }

 private:
  template <class T>
  class Block {
   public:
    explicit Block(size_t bytes)
        : memory_(bytes, alignof(T)), capacity_(std::max<size_t>(1, memory_.size() / sizeof(T))) {}
    Block(const Block&) = delete;
    Block& operator=(const Block&) = delete;
    ~Block() {
      for (size_t i = 0; i < used_; ++i) std::destroy_at(std::launder(static_cast<T*>(memory_.data()) + i));
    }

    bool Full() const { return used_ == capacity_; }
    size_t Bytes() const { return memory_.size(); }
    T* Emplace(T&& record) {
      T* p = ::new (static_cast<T*>(memory_.data()) + used_) T(std::move(record));
      ++used_;
      return p;
    }

   private:
    LargeMemory memory_;
    size_t capacity_;
    size_t used_ = 0;
  };

  std::tuple<std::shared_ptr<Block<model::AttendanceRecord>>, std::shared_ptr<Block<model::OperationLog>>,
             std::shared_ptr<Block<model::User>>, std::shared_ptr<Block<model::Fingerprint>>,
             std::shared_ptr<Block<model::Face>>, std::shared_ptr<Block<model::UserPhoto>>,
             std::shared_ptr<Block<model::AttendancePhoto>>, std::shared_ptr<Block<model::BioData>>,
             std::shared_ptr<Block<model::BioPhoto>>, std::shared_ptr<Block<model::ErrorLog>>,
             std::shared_ptr<Block<model::IDCard>>, std::shared_ptr<Block<model::CommandResponse>>,
             std::shared_ptr<Block<model::Command>>, std::shared_ptr<Block<model::TextMap>>>
      blocks_;
};

}  // namespace protocol
