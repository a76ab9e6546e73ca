/*
 * Turns a push request into the serial number of its terminal or into a finished refusal. The
 * checks go from presence to form to registration; the first that fails fills in the response and
 * returns an empty string, and only a request that passes them all reaches UpdateActivity.
 */
#include "server/terminal_serial.h"

#include "model/keys.h"
#include "server/replies.h"

namespace server {

std::string requireSerial(const Config& cfg, const platform::http::Request& req, platform::http::Response& res,
                          std::string_view missingWarning, std::string_view errorText, Unregistered unregistered,
                          platform::Time now) {
  const std::string_view sn = req.Query("SN");
  if (sn.empty()) {
    if (!missingWarning.empty()) cfg.Logger.Warn().Msg(missingWarning);
    platform::http::WriteError(res, 400, errorText);
    return {};
  }
  if (!model::KeyFault(sn).empty()) {
    cfg.Logger.Debug()
        .Str("path", req.path)
        .Int("serial_bytes", sn.size())
        .Msg("Refused an invalid device serial number");
    platform::http::WriteError(res, 400, "Invalid device serial number");
    return {};
  }
  std::string serial(sn);
  // The order of the conditions matters: Admits must not be reached through an unset
  // Registrations, and kServe skips the question altogether.
  if (unregistered != Unregistered::kServe && cfg.Registrations &&
      !cfg.Registrations->Admits(cfg.Logger, serial, req.remoteAddr, req.path)) {
    if (unregistered == Unregistered::kOK) {
      bareReply(res);
    } else {
      platform::http::WriteError(res, 403, "Device not registered");
    }
    return {};
  }
  if (cfg.DeviceInfoHandler) cfg.DeviceInfoHandler->UpdateActivity(req.ctx, serial, now);
  return serial;
}

}  // namespace server
