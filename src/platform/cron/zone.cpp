/*
 * Finds time zones and the offset in force at an instant, using the date library. Exceptions from
 * a failed lookup become a null Zone, which LoadZone reports as an error and LocalZone passes on
 * as UTC.
 */
#include "platform/cron/zone.h"

#include <chrono>
#include <cstdlib>
#include <limits>
#include <string>

namespace platform::cron {

namespace {

// Far enough to stand for "never" while leaving room to add offsets without overflow.
constexpr int64_t kFar = int64_t{1} << 60;

Zone Locate(std::string_view name) {
  try {
    return date::locate_zone(name);
  } catch (const std::exception&) {
    return nullptr;
  }
}

}  // namespace

Result<Zone> LoadZone(std::string_view name) {
  if (name.empty() || name == "UTC") return Zone{nullptr};
  if (name == "Local") return LocalZone();
  Zone zone = Locate(name);
  // Names meaning UTC have returned by now, so null can only be a failed lookup.
  if (zone == nullptr) return Errorf("unknown time zone {}", name);
  return zone;
}

Zone LocalZone() {
  // A static initializer runs once even when first calls race; later changes to TZ go unseen.
  static const Zone local = [] {
    const char* tz = std::getenv("TZ");  // NOLINT(concurrency-mt-unsafe): read once
    if (tz != nullptr) {
      std::string_view name(tz);
      if (!name.empty() && name.front() == ':') name.remove_prefix(1);
      if (name.empty() || name == "UTC") return Zone{nullptr};
      return Locate(name);
    }
    try {
      return date::current_zone();
    } catch (const std::exception&) {
      return Zone{nullptr};
    }
  }();
  return local;
}

ZoneSegment SegmentAt(Zone zone, int64_t unixSeconds) {
  const ZoneSegment utc{-kFar, kFar, 0};
  if (zone == nullptr) return utc;
  try {
    date::sys_info info = zone->get_info(date::sys_seconds{std::chrono::seconds{unixSeconds}});
    // Clamped so that callers can add an offset to either end, or step to begin - 1, without
    // overflow.
    auto clamp = [](int64_t s) { return s < -kFar ? -kFar : (s > kFar ? kFar : s); };
    return ZoneSegment{clamp(info.begin.time_since_epoch().count()), clamp(info.end.time_since_epoch().count()),
                       static_cast<int32_t>(info.offset.count())};
  } catch (const std::exception&) {
    return utc;
  }
}

}  // namespace platform::cron
