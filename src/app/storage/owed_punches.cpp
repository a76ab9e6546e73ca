/*
 * Keeps a running count beside the per-terminal sets, changed under the same lock, so size() need
 * not walk them.
 */
#include "app/storage/owed_punches.h"

namespace app::storage {

void OwedPunches::Owe(const std::string& serialNumber, std::span<const model::AttendanceRecord> punches) {
  // Leaving before owed_[serialNumber] avoids creating an empty set.
  if (punches.empty()) return;
  std::lock_guard lock(mu_);
  Punches& owed = owed_[serialNumber];
  // insert refuses a punch already owed, so owing it twice counts once.
  for (const model::AttendanceRecord& punch : punches) size_ += owed.insert(punch).second ? 1 : 0;
}

std::vector<uint32_t> OwedPunches::Claim(const std::string& serialNumber,
                                         std::span<const model::AttendanceRecord> batch,
                                         std::span<const uint32_t> candidates) {
  std::vector<uint32_t> claimed;
  if (candidates.empty()) return claimed;
  std::lock_guard lock(mu_);
  auto it = owed_.find(serialNumber);
  if (it == owed_.end()) return claimed;
  for (uint32_t at : candidates) {
    // A repeat finds nothing left to erase and is skipped.
    if (it->second.erase(batch[at]) == 0) continue;
    claimed.push_back(at);
    --size_;
  }
  if (it->second.empty()) owed_.erase(it);
  return claimed;
}

size_t OwedPunches::size() const {
  std::lock_guard lock(mu_);
  return size_;
}

}  // namespace app::storage
