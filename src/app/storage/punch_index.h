#pragma once
// The index of one terminal's stored punches that tells whether an uploaded punch is
// already among them (the same punch by punch_identity.h). A terminal that was
// answered with an error resends its whole batch, so without this the punches before the
// failing line would be stored, and pushed to the HR system, twice.
//
// The index is an open-addressing table (linear probing) of 8-byte slots: the punch's
// position in the terminal's list and 32 bits of its hash as a tag, whose leading bits
// pick the home slot. A tag that matches is always confirmed by comparing the stored
// punch itself, so two different punches with the same hash are both kept. The table
// holds at most three quarters of its slots and is rebuilt whole from its own slots when
// it doubles (the stored punches are not read again): about 11 to 21 bytes a punch. One
// terminal's list holds at most 2^32 - 2 punches.
//
// Use, for each upload: Stage finds the batch's fresh punches and indexes them as staged,
// so that a punch repeated later in the same batch is found too; then either Keep (the
// caller appended exactly those punches, in order, to the list) or Drop (nothing was
// appended; the table is back as it was).
//
// Thread-safety: none. The owner serialises Stage/Keep/Drop, and the list must not be
// appended to by anyone else between them.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "app/storage/chunked_list.h"
#include "model/records.h"
#include "platform/base/huge_pages.h"

namespace app::storage {

class PunchIndex {
 public:
  using Punches = ChunkedList<model::AttendanceRecord>;

  // Only the tag bits in tagMask are compared before the stored punch is; tests narrow it
  // to force tag collisions.
  explicit PunchIndex(uint32_t tagMask = UINT32_MAX) : tagMask_(tagMask) {}

  // Puts into fresh (emptied first) the positions in batch, ascending, of the punches that
  // are neither in stored nor earlier in batch, and stages them. stored is the list whose
  // punches this index holds (it must hold exactly those kept so far). Punches staged by
  // an earlier Stage without Keep are dropped first.
  void Stage(const Punches& stored, std::span<const model::AttendanceRecord> batch, std::vector<uint32_t>& fresh);
  // The staged punches were appended to the list, in batch order: they stay indexed.
  void Keep();
  // Forgets the staged punches.
  void Drop();

  // Punches kept.
  size_t size() const noexcept { return kept_; }

 private:
  struct Slot {
    uint32_t tag = 0;
    uint32_t position = 0;  // position in the list plus one; 0: an empty slot
  };

  // A tag's home slot: its leading bits, as many as the table size has.
  size_t homeOf(uint32_t tag) const { return static_cast<size_t>((uint64_t{tag} << 32) >> shift_); }
  // Makes room for `more` punches beyond those kept, rebuilding the table if needed.
  void reserve(size_t more);

  uint32_t tagMask_;
  std::vector<Slot, platform::LargeAllocator<Slot>> slots_;
  int shift_ = 0;  // 64 - log2 of the table size, once the table exists
  size_t kept_ = 0;
  size_t staged_ = 0;  // punches staged by the last Stage
};

}  // namespace app::storage
