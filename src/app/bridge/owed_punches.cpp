/*
 * Keeps one set of owed punches per tenant and terminal, plus a running total. Owe adds to a set,
 * Claim takes out, and both change size_ under the same lock so that it matches the sets.
 */
#include "app/bridge/owed_punches.h"

namespace app::bridge {

std::string OwedPunches::keyOf(const std::string& tenant, const std::string& serialNumber) {
  std::string key;
  key.reserve(tenant.size() + 1 + serialNumber.size());
  // Without the separator, "ab" with "c" and "a" with "bc" would share a key.
  key.append(tenant).push_back('\0');
  key.append(serialNumber);
  return key;
}

void OwedPunches::Owe(const std::string& tenant, const std::string& serialNumber,
                      std::span<const model::AttendanceRecord> batch, std::span<const uint32_t> positions) {
  if (positions.empty()) return;
  std::lock_guard lock(mu_);
  Punches& punches = owed_[keyOf(tenant, serialNumber)];
  // insert reports false for a punch already owed, so it is counted once.
  for (uint32_t at : positions) size_ += punches.insert(batch[at]).second ? 1 : 0;
}

std::vector<uint32_t> OwedPunches::Claim(const std::string& tenant, const std::string& serialNumber,
                                         std::span<const model::AttendanceRecord> batch,
                                         std::span<const uint32_t> candidates) {
  std::vector<uint32_t> claimed;
  if (candidates.empty()) return claimed;
  std::lock_guard lock(mu_);
  auto it = owed_.find(keyOf(tenant, serialNumber));
  if (it == owed_.end()) return claimed;
  for (uint32_t at : candidates) {
    // The first copy removes the entry; a repeat erases nothing and is skipped.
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

}  // namespace app::bridge
