#include "server/terminal_serial.h"

namespace server {

std::string requireSerial(const Config& cfg, const platform::http::Request& req, platform::http::Response& res,
                          std::string_view missingWarning, std::string_view errorText, platform::Time now) {
  std::string serial(req.Query("SN"));
  if (serial.empty()) {
    if (!missingWarning.empty()) cfg.Logger.Warn().Msg(missingWarning);
    platform::http::WriteError(res, 400, errorText);
    return serial;
  }
  if (cfg.DeviceInfoHandler) cfg.DeviceInfoHandler->UpdateActivity(req.ctx, serial, now);
  return serial;
}

}  // namespace server
