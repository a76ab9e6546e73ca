/*
 * Maps upload table names to stamp keys and keeps one shared stamp record per serial number.
 * UpdateStamp resolves the key, fetches or creates the record through GetStamps, then sets the
 * value and passes it to the journal if there is one. The map has its own lock, separate from the
 * one that orders journal writes.
 */
#include "orvex/stamp_manager.h"

#include <array>
#include <mutex>
#include <utility>

namespace orvex {

std::string_view StampManager::StampKeyForTable(std::string_view tableName) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 12> kTableToStampKey{{
      {"ATTLOG", "ATTLOG"},
      {"OPERLOG", "OPERLOG"},
      {"ATTPHOTO", "ATTPHOTO"},
      {"BIODATA", "BIODATA"},
      {"IDCARD", "IDCARD"},
      {"ERRORLOG", "ERRORLOG"},
      {"USERINFO", "USERINFO"},
      {"FP", "FINGERTMP"},
      {"FINGERTMP", "FINGERTMP"},
      {"FACE", "FACE"},
      {"USERPIC", "USERPIC"},
      {"BIOPHOTO", "BIOPHOTO"},
  }};
  for (const auto& [table, key] : kTableToStampKey) {
    if (table == tableName) return key;
  }
  return {};
}

StampManager::StampManager(std::shared_ptr<StampJournal> journal) : journal_(std::move(journal)) {
  if (!journal_) return;
  for (auto& [serialNumber, stored] : journal_->Restore()) {
    // Starting from a fresh record keeps the keys for which the journal has no value.
    std::shared_ptr<model::Stamps> record = model::Stamps::NewFresh();
    for (const auto& [key, value] : stored) record->Set(key, value);
    deviceStamps_.emplace(serialNumber, std::move(record));
  }
}

std::shared_ptr<model::Stamps> StampManager::GetStamps(const std::string& serialNumber) {
  {
    // Known terminals need only the shared lock, so lookups do not block one another.
    std::shared_lock lock(mu_);
    auto it = deviceStamps_.find(serialNumber);
    if (it != deviceStamps_.end()) return it->second;
  }
  auto fresh = model::Stamps::NewFresh();  // built outside the lock
  std::unique_lock lock(mu_);
  auto [it, inserted] = deviceStamps_.try_emplace(serialNumber, std::move(fresh));
  return it->second;  // another thread's record when it won the race
}

void StampManager::UpdateStamp(const std::string& serialNumber, std::string_view tableName, int64_t timestamp) {
  std::string_view key = StampKeyForTable(tableName);
  if (key.empty()) return;
  std::shared_ptr<model::Stamps> record = GetStamps(serialNumber);
  if (!journal_) {
    record->Set(key, timestamp);
    return;
  }
  // Without this lock two threads could set 5 then 7 in the record but journal 7 then 5, and a
  // restart would bring back 5.
  std::lock_guard lock(journalMu_);
  record->Set(key, timestamp);
  journal_->Set(serialNumber, key, timestamp);
}

}  // namespace orvex
