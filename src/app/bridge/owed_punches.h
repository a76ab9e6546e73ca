#pragma once
// The punches that were stored but that the HR system has not registered: a push that
// failed for them, so the terminal was answered with an error and will send its batch
// again. The store keeps each punch once and drops the resent copies, so without this
// ledger such a punch would never reach the HR system; with it, a resent punch that is
// owed is pushed again (and only once however often the batch repeats it).
//
// Kept per tenant and terminal, by punch identity (app/storage/punch_identity.h). An entry
// leaves when a push of it succeeds. Memory grows only with punches whose push failed,
// each held once.
//
// Thread-safety: every member may be called from any number of threads at once (one lock,
// held for one call, which calls nothing outside).
#include <cstdint>
#include <mutex>
#include <span>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "app/storage/punch_identity.h"
#include "model/records.h"

namespace app::bridge {

class OwedPunches {
 public:
  // Records the punches at these positions of batch as owed to the HR system.
  void Owe(const std::string& tenant, const std::string& serialNumber, std::span<const model::AttendanceRecord> batch,
           std::span<const uint32_t> positions);
  // Of the punches at candidates (ascending positions in batch), those owed: removed from
  // the ledger (the caller pushes them now and owes them again if that fails), their
  // positions returned ascending. A punch repeated among the candidates is claimed once.
  std::vector<uint32_t> Claim(const std::string& tenant, const std::string& serialNumber,
                              std::span<const model::AttendanceRecord> batch, std::span<const uint32_t> candidates);
  // Punches owed in all.
  size_t size() const;

 private:
  using Punches = std::unordered_set<model::AttendanceRecord, storage::PunchIdentityHash, storage::PunchIdentityEqual>;
  // Key: tenant, a NUL, the serial number (neither holds a NUL from a request line).
  static std::string keyOf(const std::string& tenant, const std::string& serialNumber);

  mutable std::mutex mu_;
  std::unordered_map<std::string, Punches> owed_;  // GUARDED_BY(mu_); no empty sets
  size_t size_ = 0;                                // GUARDED_BY(mu_)
};

}  // namespace app::bridge
