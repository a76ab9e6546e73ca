#pragma once
// Upload stamps per terminal: one Stamps record per serial number, created on first use
// with the eleven keys at 0 and never removed. The facade owns one (advanced by its
// stamp decorators, handlers.h); every tenant store owns one (advanced by the device data
// bridge).
//
// With a journal (stamp_journal.h) the manager starts with the stored stamps (records of
// the eleven keys, the stored values set) and hands every stamp it sets to the journal, in
// the order the values were set; without one, stamps live in memory only.
//
// Thread-safety: every member may be called from many threads at once. GetStamps returns
// the same shared record to every caller for a serial number, whatever the race; the
// record guards its own entries (model::Stamps), so readers never overlap a write.
#include <cstdint>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>

#include "model/stamps.h"
#include "orvex/stamp_journal.h"

namespace orvex {

class StampManager {
 public:
  StampManager() = default;
  // Restores the stamps the journal holds; a null journal keeps stamps in memory only.
  explicit StampManager(std::shared_ptr<StampJournal> journal);
  StampManager(const StampManager&) = delete;
  StampManager& operator=(const StampManager&) = delete;

  // The terminal's record, made with the eleven keys at 0 on first use.
  std::shared_ptr<model::Stamps> GetStamps(const std::string& serialNumber);
  // Sets the stamp of the key that tableName maps to ("FP" and "FINGERTMP" both map to
  // "FINGERTMP"; names are matched exactly); other table names are ignored.
  void UpdateStamp(const std::string& serialNumber, std::string_view tableName, int64_t timestamp);

  // The stamp key of an upload table name, or empty when the table has none.
  static std::string_view StampKeyForTable(std::string_view tableName);

 private:
  const std::shared_ptr<StampJournal> journal_;  // may be null
  std::mutex journalMu_;  // with a journal: a value is set and handed to the journal as one step
  std::shared_mutex mu_;
  std::unordered_map<std::string, std::shared_ptr<model::Stamps>> deviceStamps_;
};

}  // namespace orvex
