#pragma once
// When two punches are the same punch: the user PIN, the time (the instant; the display
// offset does not count), the status, the verify mode and the workcode are equal. The
// other columns a terminal sends are not compared. The store keeps each punch of a
// terminal once by this rule, and the HR push ledger follows punches by it.
//
// Thread-safety: pure functions.
#include <cstddef>
#include <cstdint>

#include "model/records.h"

namespace app::storage {

// A hash of the fields that make a punch the same punch; every bit depends on all of them.
uint64_t PunchHash(const model::AttendanceRecord& r);
bool SamePunch(const model::AttendanceRecord& a, const model::AttendanceRecord& b);

// For unordered containers of punches keyed by this rule.
struct PunchIdentityHash {
  size_t operator()(const model::AttendanceRecord& r) const { return static_cast<size_t>(PunchHash(r)); }
};
struct PunchIdentityEqual {
  bool operator()(const model::AttendanceRecord& a, const model::AttendanceRecord& b) const { return SamePunch(a, b); }
};

}  // namespace app::storage
