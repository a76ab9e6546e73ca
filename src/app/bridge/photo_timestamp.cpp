/*
 * Fills in a photo's time from its file name, with the clock as the fallback.
 */
#include "app/bridge/photo_timestamp.h"

#include <string_view>

namespace app::bridge {

void parseAttendancePhotoTimestamp(model::AttendancePhoto& photo, const platform::Clock& clock) {
  if (photo.FileName.empty()) return;

  std::string_view name = photo.FileName;
  if (size_t underscore = name.find('_'); underscore != std::string_view::npos) {
    // The second "_"-separated part, cut at its first ".".
    std::string_view part = name.substr(underscore + 1);
    part = part.substr(0, part.find('_'));
    part = part.substr(0, part.find('.'));
    if (part.size() >= 14) {
      // Characters after the fourteenth are ignored: "7_20240305081530123.jpg" is read as
      // 20240305081530. A failed parse falls through to the clock.
      if (auto t = platform::ParseCompactDateTime(part.substr(0, 14)); t.ok()) {
        photo.Time = *t;
        return;
      }
    }
  }
  photo.Time = clock.Now();
}

}  // namespace app::bridge
