#pragma once
// One tenant's punches that were stored but that the HR system has not registered: a push
// failed for them, so the terminal was answered with an error and will send its batch
// again. The store keeps each punch once and drops the resent copies, so without this
// ledger such a punch would never reach the HR system; with it, a resent punch that is
// owed is pushed again (and only once however often the batch repeats it).
//
// Kept per terminal, by punch identity (punch_identity.h). An entry leaves when it is
// claimed for a push; a push that fails owes it again. Memory grows only with punches
// whose push failed, each held once.
//
// Thread-safety: every member may be called from any number of threads at once (one lock,
// held for one call, which calls nothing outside).
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <span>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "app/storage/punch_identity.h"
#include "model/records.h"

namespace app::storage {

class OwedPunches {
 public:
  // Records these punches of the terminal as owed.
  void Owe(const std::string& serialNumber, std::span<const model::AttendanceRecord> punches);
  // Of the punches at candidates (ascending positions in batch), those owed: removed from
  // the ledger, their positions returned ascending. A punch repeated among the candidates
  // is claimed once.
  std::vector<uint32_t> Claim(const std::string& serialNumber, std::span<const model::AttendanceRecord> batch,
                              std::span<const uint32_t> candidates);
  // Punches owed in all.
  size_t size() const;

 private:
  using Punches = std::unordered_set<model::AttendanceRecord, PunchIdentityHash, PunchIdentityEqual>;

  mutable std::mutex mu_;
  std::unordered_map<std::string, Punches> owed_;  // GUARDED_BY(mu_); no empty sets
  size_t size_ = 0;                                // GUARDED_BY(mu_)
};

}  // namespace app::storage
