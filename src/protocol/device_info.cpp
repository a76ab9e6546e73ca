/*
 * Walks the comma-separated string once, counting positions, and stores each element in the field
 * its position stands for.
 */
#include "protocol/device_info.h"

#include <string>

#include "platform/base/numbers.h"
#include "platform/base/strings.h"
#include "platform/log/logger.h"
#include "protocol/redact.h"

namespace protocol {

namespace {
// Text that does not parse gives 0, so callers cannot tell a malformed count from a real zero.
int64_t Count(std::string_view text) {
  const platform::IntParse p = platform::ParseInt64(text);
  return p.ok() ? p.value : 0;
}
}  // namespace

model::DeviceInfo ParseDeviceInfo(std::string_view infoStr) {
  model::DeviceInfo info;
  size_t position = 0;
  size_t start = 0;
  // The last element sets start to size + 1, which ends the loop. For "Ver 8.0,12,30" (13
  // characters) start runs 0, 8, 11, 14. Allowing start == size reads the empty element after a
  // trailing comma.
  while (position <= 9 && start <= infoStr.size()) {
    size_t comma = infoStr.find(',', start);
    if (comma == std::string_view::npos) comma = infoStr.size();
    const std::string_view element = infoStr.substr(start, comma - start);
    const std::string_view value = platform::TrimSpace(element);
    switch (position) {
      case 0:
        // Tests the untrimmed element, so " Ver 8.0" with a leading space leaves the firmware
        // empty. The later positions use the trimmed value.
        if (platform::HasPrefix(element, "Ver ")) info.FirmwareVersion = std::string(element.substr(4));
        break;
      case 1: info.UserCount = Count(value); break;
      case 2: info.FingerprintCount = Count(value); break;
      case 3: info.AttendanceRecordCount = Count(value); break;
      case 4: info.IPAddress = std::string(value); break;
      case 5: info.FPAlgorithmVersion = std::string(value); break;
      case 6: info.FaceAlgorithmVersion = std::string(value); break;
      case 7: info.FaceEnrollTemplatesRequired = Count(value); break;
      case 8: info.EnrolledFaceCount = Count(value); break;
      case 9: info.DeviceFunctions = std::string(value); break;
    }
    ++position;
    start = comma + 1;
  }
  platform::log::Default()
      .Debug()
      .Str("firmware", RedactSecrets(info.FirmwareVersion))
      .Int("users", info.UserCount)
      .Int("fingerprints", info.FingerprintCount)
      .Msg("Parsed device information string");
  return info;
}

}  // namespace protocol
