/*
 * Holds the values behind a reader/writer lock: Set takes it exclusively, Get and Snapshot share
 * it. Convert and String work from one Snapshot, so the lock is released before they format
 * anything and one result never mixes values from before and after a concurrent Set.
 */
#include "model/stamps.h"

#include <mutex>

namespace model {

std::shared_ptr<Stamps> Stamps::NewFresh() {
  StampMap m;
  for (std::string_view k : kStampKeys) m.emplace(std::string(k), 0);
  return std::make_shared<Stamps>(std::move(m));
}

void Stamps::Set(std::string_view key, int64_t value) {
  std::unique_lock lock(mu_);
  // The map's transparent comparator allows a lookup by string_view, so a key string is built only
  // when the key is first inserted.
  auto it = map_.find(key);
  if (it == map_.end()) {
    map_.emplace(std::string(key), value);
  } else {
    it->second = value;
  }
}

int64_t Stamps::Get(std::string_view key) const {
  std::shared_lock lock(mu_);
  auto it = map_.find(key);
  return it == map_.end() ? 0 : it->second;
}

StampMap Stamps::Snapshot() const {
  std::shared_lock lock(mu_);
  return map_;
}

std::map<std::string, std::string> Convert(const Stamps* stamps) {
  StampMap values = stamps ? stamps->Snapshot() : StampMap();
  std::map<std::string, std::string> out;
  for (std::string_view key : kReportedStampKeys) {
    auto it = values.find(key);
    // With ATTLOG at 17 and OPERLOG at 0, ATTLOGStamp becomes "17" and OPERLOGStamp becomes
    // "None".
    std::string value = (it == values.end() || it->second == 0) ? "None" : std::to_string(it->second);
    out.emplace(std::string(key) + "Stamp", std::move(value));
  }
  return out;
}

std::string String(const Stamps* stamps) {
  if (stamps == nullptr) return "{empty}";
  std::string out;
  for (const auto& [key, value] : stamps->Snapshot()) {
    if (value == 0) continue;
    if (!out.empty()) out += ", ";
    out += key + "=" + std::to_string(value);
  }
  return out.empty() ? "{empty}" : out;
}

}  // namespace model
