#include "app/storage/punch_index.h"

#include <algorithm>
#include <bit>
#include <functional>
#include <string_view>

namespace app::storage {
namespace {

using model::AttendanceRecord;

// Folds v into h so that every bit of v reaches every bit of the result.
uint64_t Mix(uint64_t h, uint64_t v) {
  h = (h ^ v) * 0x9E3779B97F4A7C15ULL;
  return h ^ (h >> 32);
}

// The hash of the fields that make a punch the same punch; its high 32 bits are the tag.
uint64_t HashOf(const AttendanceRecord& r) {
  uint64_t h = std::hash<std::string_view>{}(r.PIN);
  h = Mix(h, static_cast<uint64_t>(r.DateTime.sec));
  h = Mix(h, static_cast<uint64_t>(r.DateTime.nsec));
  h = Mix(h, static_cast<uint64_t>(r.Status));
  h = Mix(h, static_cast<uint64_t>(r.Verify));
  h = Mix(h, static_cast<uint64_t>(r.Workcode));
  h ^= h >> 33;
  h *= 0xFF51AFD7ED558CCDULL;
  return h ^ (h >> 33);
}

bool SamePunch(const AttendanceRecord& a, const AttendanceRecord& b) {
  return a.DateTime == b.DateTime && a.Status == b.Status && a.Verify == b.Verify && a.Workcode == b.Workcode &&
         a.PIN == b.PIN;
}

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
    tags[at] = static_cast<uint32_t>(HashOf(batch[at]) >> 32);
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
