/*
 * Keeps serial numbers in a list ordered by latest registration, with a hash index into its nodes
 * for lookup.
 */
#include "server/registration_book.h"

#include <algorithm>
#include <mutex>

namespace server {

InMemoryRegistrationBook::InMemoryRegistrationBook(size_t capacity) : capacity_(std::max<size_t>(capacity, 1)) {}

void InMemoryRegistrationBook::Record(const std::string& serialNumber, const std::string& address) {
  std::unique_lock lock(mu_);
  if (auto it = index_.find(serialNumber); it != index_.end()) {
    it->second->second = address;
    byAge_.splice(byAge_.begin(), byAge_, it->second);
    return;
  }
  if (byAge_.size() >= capacity_) {
    // The index entry goes first, because its key views the serial number inside the node that
    // pop_back destroys.
    index_.erase(byAge_.back().first);
    byAge_.pop_back();
  }
  byAge_.emplace_front(serialNumber, address);
  // The key views the list node's own string, which outlives the caller's argument.
  index_.emplace(byAge_.front().first, byAge_.begin());
}

std::optional<std::string> InMemoryRegistrationBook::AddressOf(const std::string& serialNumber) const {
  std::shared_lock lock(mu_);
  auto it = index_.find(serialNumber);
  if (it == index_.end()) return std::nullopt;
  return it->second->second;
}

}  // namespace server
