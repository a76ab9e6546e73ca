#pragma once
// The INFO string a terminal sends at registration: comma-separated, by position
//   0 firmware ("Ver <version>"), 1 users, 2 fingerprints, 3 punches, 4 IP address,
//   5 fingerprint algorithm, 6 face algorithm, 7 face templates per enrolment,
//   8 enrolled faces, 9 function-support string.
//
// Thread-safety: pure function (apart from a debug entry on the default logger).
#include <string_view>

#include "model/records.h"

namespace protocol {

// Position 0 gives the firmware only when it begins with "Ver " (the rest, untrimmed);
// later positions are trimmed of white space; an integer that is not a valid 64-bit
// decimal gives 0; missing positions stay empty or 0; positions after 9 are ignored.
// Never fails.
model::DeviceInfo ParseDeviceInfo(std::string_view infoStr);

}  // namespace protocol
