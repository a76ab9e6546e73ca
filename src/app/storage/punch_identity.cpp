#include "app/storage/punch_identity.h"

#include <functional>
#include <string_view>

namespace app::storage {
namespace {

// Folds v into h so that every bit of v reaches every bit of the result.
uint64_t Mix(uint64_t h, uint64_t v) {
  h = (h ^ v) * 0x9E3779B97F4A7C15ULL;
  return h ^ (h >> 32);
}

}  // namespace

uint64_t PunchHash(const model::AttendanceRecord& r) {
  uint64_t h = std::hash<std::string_view>{}(r.PIN);
  h = Mix(h, static_cast<uint64_t>(r.DateTime.sec));
  h = Mix(h, static_cast<uint64_t>(r.DateTime.nsec));
  h = Mix(h, static_cast<uint64_t>(r.Status));
  h = Mix(h, static_cast<uint64_t>(r.Verify));
  h = Mix(h, static_cast<uint64_t>(r.Workcode));
  h ^= h >> 33;
  h *= 0xFF51AFD7ED558CCDULL;
  return h ^ (h >> 33);
}

bool SamePunch(const model::AttendanceRecord& a, const model::AttendanceRecord& b) {
  return a.DateTime == b.DateTime && a.Status == b.Status && a.Verify == b.Verify && a.Workcode == b.Workcode &&
         a.PIN == b.PIN;
}

}  // namespace app::storage
