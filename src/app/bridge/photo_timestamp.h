#pragma once
// The time stamp of an attendance photo, read from its file name. Terminals name these
// photos "<PIN>_<YYYYMMDDhhmmss>[...].jpg"; the reading is their wall clock, held in UTC.
//
// Thread-safety: a plain function.
#include "model/records.h"
#include "platform/base/time.h"

namespace app::bridge {

// An empty FileName leaves photo unchanged. Otherwise the part after the first "_" and
// before its first "." must start with 14 characters of the form YYYYMMDDhhmmss; they
// become photo.Time. In every other case (no "_", a shorter piece, not such a date)
// photo.Time becomes clock.Now().
void parseAttendancePhotoTimestamp(model::AttendancePhoto& photo, const platform::Clock& clock);

}  // namespace app::bridge
