/*
 * Keeps statuses in chunks that never move and finds them through a hash index of positions.
 * MarkSent makes or resets a status, MarkExecuted completes it once, and Get copies it out with
 * the shared strings resolved. A lookup goes from the ID's hash to a slot, and from the slot's
 * position to a chunk and an offset.
 */
#include "orvex/command_status_book.h"

#include <bit>
#include <functional>

namespace orvex {
namespace {

// Slots are chosen by the low bits of the hash, so the upper half still tells apart IDs that land
// close together.
uint32_t tagOf(size_t hash) { return static_cast<uint32_t>(static_cast<uint64_t>(hash) >> 32); }

}  // namespace

void CommandStatusBook::MarkSent(const std::string& id, const std::string& serialNumber, const std::string& type,
                                 platform::Time sent) {
  const size_t hash = std::hash<std::string>{}(id);
  // Keeps the index at most half full: 64 slots take 32 statuses, and the next call doubles them.
  // This has to come before the probe, because growing replaces the slots that s refers into.
  if ((size_ + 1) * 2 > slots_.size()) grow();
  Slot& s = slots_[probe(id, hash)];
  if (s.position == 0) {
    const size_t position = append();
    at(position).id = id;
    s.tag = tagOf(hash);
    s.position = static_cast<uint32_t>(position + 1);
  }
  // A known ID reuses its entry, and clearing the earlier outcome lets the command be answered
  // again.
  Entry& st = at(s.position - 1);
  st.serialNumber = intern(serialNumber);
  st.type = intern(type);
  st.sent = sent;
  st.executed = platform::Time{};
  st.errorCode = 0;
  st.params.reset();
  st.success = false;
  st.replied = false;
}

CommandStatusBook::ReplyOutcome CommandStatusBook::MarkExecuted(const model::CommandResponse& reply,
                                                                platform::Time executed, const std::string** type) {
  const Slot* s = findExisting(reply.ID);
  if (s == nullptr) return ReplyOutcome::kUnknown;
  Entry& st = at(s->position - 1);
  if (!st.executed.IsZero()) return ReplyOutcome::kDuplicate;
  st.executed = executed;
  st.success = reply.Return == 0;
  st.errorCode = reply.Return;
  st.params = reply.Params.empty() ? nullptr : std::make_unique<model::TextMap>(reply.Params);
  st.replied = true;
  *type = st.type;
  return ReplyOutcome::kRecorded;
}

std::optional<model::CommandStatus> CommandStatusBook::Get(const std::string& id) const {
  const Slot* s = findExisting(id);
  if (s == nullptr) return std::nullopt;
  const Entry& st = at(s->position - 1);
  model::CommandStatus out;
  out.CommandID = st.id;
  out.DeviceSN = *st.serialNumber;
  out.CommandType = *st.type;
  out.Sent = st.sent;
  out.Executed = st.executed;
  out.Success = st.success;
  out.ErrorCode = st.errorCode;
  // Tells a reply without parameters (an empty map) from no reply at all (left unset).
  if (st.replied) out.ResponseParams = st.params ? *st.params : model::TextMap{};
  return out;
}

const CommandStatusBook::Entry& CommandStatusBook::at(size_t position) const {
  if (position < kDoublingStatuses) {
    // Chunk k starts at 64 * (2^k - 1). For position 200, 200 / 64 + 1 is 4, whose bit width 3
    // gives chunk 2; that chunk starts at 192, so the offset is 8.
    const size_t chunk = static_cast<size_t>(std::bit_width(position / kFirstChunk + 1)) - 1;
    return chunks_[chunk][position - kFirstChunk * ((size_t{1} << chunk) - 1)];
  }
  const size_t rest = position - kDoublingStatuses;
  return chunks_[kDoublingChunks + rest / kMaxChunk][rest % kMaxChunk];
}

CommandStatusBook::Entry& CommandStatusBook::at(size_t position) {
  return const_cast<Entry&>(static_cast<const CommandStatusBook&>(*this).at(position));
}

size_t CommandStatusBook::probe(const std::string& id, size_t hash) const {
  const size_t mask = slots_.size() - 1;
  const uint32_t tag = tagOf(hash);
  // Ends because grow leaves free slots. Slots are never emptied one by one, so reaching an empty
  // one proves the ID absent. The mask wraps correctly only for a power-of-two table.
  for (size_t i = hash & mask;; i = (i + 1) & mask) {
    const Slot& s = slots_[i];
    if (s.position == 0 || (s.tag == tag && at(s.position - 1).id == id)) return i;
  }
}

const CommandStatusBook::Slot* CommandStatusBook::findExisting(const std::string& id) const {
  // Without slots the mask in probe would wrap around to all ones and the read would be out of
  // bounds.
  if (slots_.empty()) return nullptr;
  const Slot& s = slots_[probe(id, std::hash<std::string>{}(id))];
  return s.position == 0 ? nullptr : &s;
}

size_t CommandStatusBook::append() {
  // A chunk is reserved in full and never outgrown, so entries stay where they are.
  if (chunks_.empty() || chunks_.back().size() == chunks_.back().capacity()) {
    const size_t n = chunks_.size();
    chunks_.emplace_back().reserve(n < kDoublingChunks ? kFirstChunk << n : kMaxChunk);
  }
  chunks_.back().emplace_back();
  return size_++;
}

void CommandStatusBook::grow() {
  LargeVector<Slot> fresh(slots_.empty() ? 64 : slots_.size() * 2);
  const size_t mask = fresh.size() - 1;
  // Walking the chunks in append order gives each status its old position again. The IDs are
  // distinct, so a free slot is enough and no comparison is needed.
  size_t position = 0;
  for (const LargeVector<Entry>& chunk : chunks_) {
    for (const Entry& st : chunk) {
      const size_t hash = std::hash<std::string>{}(st.id);
      size_t i = hash & mask;
      while (fresh[i].position != 0) i = (i + 1) & mask;
      fresh[i] = Slot{tagOf(hash), static_cast<uint32_t>(++position)};
    }
  }
  slots_.swap(fresh);
}

// Set nodes stay put when the set rehashes and nothing is erased, so the pointer lasts as long as
// the book.
const std::string* CommandStatusBook::intern(const std::string& text) { return &*names_.insert(text).first; }

}  // namespace orvex
