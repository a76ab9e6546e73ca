#pragma once
// Upload stamps per terminal: one Stamps record per serial number, created on first use
// with the eleven keys at 0 and never removed. The facade owns one (advanced by its
// stamp decorators, handlers.h); every tenant store owns one (advanced by the device data
// bridge).
//
// Thread-safety: every member may be called from many threads at once. GetStamps returns
// the same shared record to every caller for a serial number, whatever the race; the
// record guards its own entries (model::Stamps), so readers never overlap a write.
#include <cstdint>
#include <memory>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>

#include "model/stamps.h"

namespace orvex {

class StampManager {
 public:
  StampManager() = default;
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
  std::shared_mutex mu_;
  std::unordered_map<std::string, std::shared_ptr<model::Stamps>> deviceStamps_;
};

}  // namespace orvex
