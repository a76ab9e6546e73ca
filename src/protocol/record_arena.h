#pragma once
// Block storage for the records of one upload body (or one batch of it). A body of
// thousands of lines makes thousands of records; allocating each on its own (with its own
// reference count) costs more than parsing its line. The arena places records of one kind
// side by side in blocks it owns, and the items of the parse refer to them without owning
// them: no allocation and no reference counting per line.
//
// Blocks grow from kFirstRecordBlockBytes to kLargestRecordBlockBytes as a body goes on,
// so a small body takes little memory and a large one few blocks. Large blocks are handed
// to the kernel as candidates for huge pages, which makes touching a fresh 50 MB of
// records cost a few dozen page faults instead of tens of thousands. Reset ends every
// record but keeps the blocks, so that a body read in batches touches fresh memory for
// its first batch only.
//
// Lifetime: a record lives until Reset or the arena's end; Make never moves one.
//
// Thread-safety: an arena belongs to one parse on one thread.
#include <algorithm>
#include <cstddef>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "model/records.h"
#include "platform/base/huge_pages.h"

namespace protocol {

namespace detail {

inline constexpr size_t kFirstRecordBlockBytes = 16 * 1024;
inline constexpr size_t kLargestRecordBlockBytes = platform::kHugePageBytes;

// Whether a string keeps its text in memory of its own rather than inside itself (a
// short text).
inline bool TextOutOfPlace(const std::string& s) {
  const char* self = reinterpret_cast<const char*>(&s);
  return std::less<const char*>()(s.data(), self) || !std::less<const char*>()(s.data(), self + sizeof s);
}

// Whether ending record may free memory. A punch owns memory only through a long PIN;
// most have none, and a block of such punches ends without visiting them (their
// destructors would do nothing), which spares reading a large body's records once more.
template <class T>
bool HoldsMemory(const T&) {
  return !std::is_trivially_destructible_v<T>;
}
inline bool HoldsMemory(const model::AttendanceRecord& rec) { return TextOutOfPlace(rec.PIN); }

// One block of records of type T, filled from the front.
template <class T>
class RecordBlock {
 public:
  explicit RecordBlock(size_t bytes) : memory_(bytes), capacity_(std::max<size_t>(1, memory_.size() / sizeof(T))) {}
  RecordBlock(const RecordBlock&) = delete;
  RecordBlock& operator=(const RecordBlock&) = delete;
  ~RecordBlock() { Clear(); }

  bool Full() const { return used_ == capacity_; }
  size_t Bytes() const { return memory_.size(); }
  T* Emplace(T&& record) {
    T* p = ::new (static_cast<T*>(memory_.data()) + used_) T(std::move(record));
    ++used_;
    holdsMemory_ = holdsMemory_ || HoldsMemory(*p);
    return p;
  }
  void Clear() {
    if (holdsMemory_) {
      for (size_t i = 0; i < used_; ++i) std::destroy_at(std::launder(static_cast<T*>(memory_.data()) + i));
    }
    used_ = 0;
    holdsMemory_ = false;
  }

 private:
  static_assert(alignof(T) <= alignof(std::max_align_t));
  platform::LargeMemory memory_;
  size_t capacity_;
  size_t used_ = 0;
  bool holdsMemory_ = false;  // some record in the block may free memory when it ends
};

// The blocks of one kind, filled in order; current_ is the one being filled.
template <class T>
class RecordBlocks {
 public:
  T* Emplace(T&& record) {
    while (current_ < blocks_.size() && blocks_[current_]->Full()) ++current_;
    if (current_ == blocks_.size()) {
      const size_t bytes =
          blocks_.empty() ? kFirstRecordBlockBytes : std::min(blocks_.back()->Bytes() * 2, kLargestRecordBlockBytes);
      blocks_.push_back(std::make_unique<RecordBlock<T>>(bytes));
    }
    return blocks_[current_]->Emplace(std::move(record));
  }
  void Reset() {
    for (size_t i = 0; i < blocks_.size() && i <= current_; ++i) blocks_[i]->Clear();
    current_ = 0;
  }

 private:
  std::vector<std::unique_ptr<RecordBlock<T>>> blocks_;
  size_t current_ = 0;
};

}  // namespace detail

class RecordArena {
 public:
  RecordArena() = default;
  RecordArena(const RecordArena&) = delete;
  RecordArena& operator=(const RecordArena&) = delete;

  // Moves record into the arena; the result stays valid until Reset or the arena's end.
  template <class T>
  T* Make(T&& record) {
    return std::get<detail::RecordBlocks<T>>(kinds_).Emplace(std::move(record));
  }

  // Ends every record; the blocks stay for the records to come.
  void Reset() {
    std::apply([](auto&... kind) { (kind.Reset(), ...); }, kinds_);
  }

 private:
  std::tuple<detail::RecordBlocks<model::AttendanceRecord>, detail::RecordBlocks<model::OperationLog>,
             detail::RecordBlocks<model::User>, detail::RecordBlocks<model::Fingerprint>,
             detail::RecordBlocks<model::Face>, detail::RecordBlocks<model::UserPhoto>,
             detail::RecordBlocks<model::AttendancePhoto>, detail::RecordBlocks<model::BioData>,
             detail::RecordBlocks<model::BioPhoto>, detail::RecordBlocks<model::ErrorLog>,
             detail::RecordBlocks<model::IDCard>, detail::RecordBlocks<model::CommandResponse>,
             detail::RecordBlocks<model::Command>, detail::RecordBlocks<model::TextMap>>
      kinds_;
};

}  // namespace protocol
