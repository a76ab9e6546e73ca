#pragma once
// A status book of the in-memory command queue: one status per command ID, made when the
// command is handed out to its terminal and completed by the terminal's first reply.
// Statuses are not removed one by one: the book only grows, by one status per command
// sent, and is dropped whole when its statuses are past their retention
// (command_status_history.h). The layout keeps that growth cheap. Statuses sit in
// append-only chunks that double up to one huge page (few page faults, no per-status
// allocation), serial numbers and command types
// are stored once and shared, and the ID index is an open-addressing table of 8-byte slots
// rebuilt whole when it grows.
//
// Thread-safety: none; the command queue's lock guards the book.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "model/records.h"
#include "platform/base/huge_pages.h"
#include "platform/base/time.h"

namespace orvex {

class CommandStatusBook {
 public:
  enum class ReplyOutcome { kRecorded, kUnknown, kDuplicate };

  // Records the command as sent to serialNumber at `sent`, replacing any status of the ID.
  void MarkSent(const std::string& id, const std::string& serialNumber, const std::string& type,
                platform::Time sent);
  // Completes the status of reply.ID at `executed` unless it was completed before: success
  // exactly for return code 0, the return code, the reply's parameters. On kRecorded,
  // *type is set to the command's type (valid as long as the book).
  ReplyOutcome MarkExecuted(const model::CommandResponse& reply, platform::Time executed, const std::string** type);
  // A copy of the status of the ID; nullopt when the ID was never handed out.
  std::optional<model::CommandStatus> Get(const std::string& id) const;
  size_t size() const noexcept { return size_; }

 private:
  struct Entry {
    std::string id;
    const std::string* serialNumber;
    const std::string* type;
    platform::Time sent;
    platform::Time executed;  // zero while pending
    int64_t errorCode = 0;
    std::unique_ptr<model::TextMap> params;  // the reply's parameters, when it had any
    bool success = false;
    bool replied = false;  // a reply was matched (its parameters may be empty)
  };
  // A slot of the ID index: the status's position plus one (0: empty) and the upper half of
  // the ID's hash, which settles most mismatches without touching the status.
  struct Slot {
    uint32_t tag = 0;
    uint32_t position = 0;
  };
  template <class T>
  using LargeVector = std::vector<T, platform::LargeAllocator<T>>;

  static constexpr size_t kFirstChunk = 64;
  static constexpr size_t kMaxChunk = platform::kHugePageBytes / sizeof(Entry);
  // Chunks of kFirstChunk << k statuses for k below this, then chunks of kMaxChunk.
  static constexpr size_t kDoublingChunks = [] {
    size_t k = 0;
    while ((kFirstChunk << k) < kMaxChunk) ++k;
    return k;
  }();
  static constexpr size_t kDoublingStatuses = kFirstChunk * ((size_t{1} << kDoublingChunks) - 1);

  Entry& at(size_t position);
  const Entry& at(size_t position) const;
  // The index of the slot holding the ID, or of the empty slot where it belongs; the
  // index must have a free slot.
  size_t probe(const std::string& id, size_t hash) const;
  // The slot holding the ID, or null.
  const Slot* findExisting(const std::string& id) const;
  // Appends a status (chunks grow as needed) and returns its position.
  size_t append();
  // Rebuilds the index with twice the slots (64 at first).
  void grow();
  const std::string* intern(const std::string& text);

  std::vector<LargeVector<Entry>> chunks_;
  size_t size_ = 0;
  LargeVector<Slot> slots_;
  std::unordered_set<std::string> names_;  // serial numbers and command types, stored once
};

}  // namespace orvex
