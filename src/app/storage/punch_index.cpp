#include "app/storage/punch_index.h"

#include <algorithm>
#include <bit>

#include "app/storage/punch_identity.h"

namespace app::storage {
namespace {

using model::AttendanceRecord;

constexpr size_t kFirstSlots = 64;

}  // namespace

void PunchIndex::Stage(const Punches& stored, std::span<const AttendanceRecord> batch, std::vector<uint32_t>& fresh) {
  Drop();
  fresh.clear();
  reserve(batch.size());
  // The tags of the whole batch first, each home slot fetched ahead into the cache, so
  // that the misses of a large table overlap instead of coming one after the other.
  std::vector<uint32_t> tags(batch.size());
  for (size_t at = 0; at < batch.size(); ++at) {
    tags[at] = static_cast<uint32_t>(PunchHash(batch[at]) >> 32);
    __builtin_prefetch(&slots_[homeOf(tags[at])]);
  }
  // A position below kept_ is in the list; from kept_ on it is the batch's fresh punch of
  // that rank.
  const auto punchAt = [&](uint32_t position) -> const AttendanceRecord& {
    return position < kept_ ? stored[position] : batch[fresh[position - kept_]];
  };
  const size_t mask = slots_.size() - 1;
  for (size_t at = 0; at < batch.size(); ++at) {
    const AttendanceRecord& punch = batch[at];
    const uint32_t tag = tags[at];
    for (size_t i = homeOf(tag);; i = (i + 1) & mask) {
      Slot& slot = slots_[i];
      if (slot.position == 0) {
        slot = Slot{tag, static_cast<uint32_t>(kept_ + fresh.size() + 1)};
        fresh.push_back(static_cast<uint32_t>(at));
        break;
      }
      if (((slot.tag ^ tag) & tagMask_) == 0 && SamePunch(punchAt(slot.position - 1), punch)) break;
    }
  }
  staged_ = fresh.size();
}

void PunchIndex::Keep() {
  kept_ += staged_;
  staged_ = 0;
}

void PunchIndex::Drop() {
  if (staged_ == 0) return;
  // Each staged punch filled a slot that was empty before (those whose position is past
  // the kept punches), so emptying them all gives back the table exactly as it was. A
  // walk through the table, but only when an upload fails.
  for (Slot& slot : slots_) {
    if (slot.position > kept_) slot = Slot{};
  }
  staged_ = 0;
}

void PunchIndex::reserve(size_t more) {
  const size_t needed = kept_ + more;
  if (!slots_.empty() && needed * 4 <= slots_.size() * 3) return;
  size_t size = std::max(kFirstSlots, slots_.size());
  while (needed * 4 > size * 3) size *= 2;
  decltype(slots_) old(size);
  old.swap(slots_);
  shift_ = 64 - std::countr_zero(size);
  // The home slot follows from the tag alone, so the stored punches need not be read.
  const size_t mask = size - 1;
  for (const Slot& slot : old) {
    if (slot.position == 0) continue;
    size_t i = homeOf(slot.tag);
    while (slots_[i].position != 0) i = (i + 1) & mask;
    slots_[i] = slot;
  }
}

}  // namespace app::storage
