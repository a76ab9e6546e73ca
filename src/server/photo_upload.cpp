/*
 * Takes one raw photo request through serial check, body parsing and hand-over to the configured
 * handler. A stage that fails ends the request, so the plain reply at the end is reached only when
 * none did.
 */
#include "server/photo_upload.h"

#include <string>

#include "protocol/fdata.h"
#include "protocol/typed_error.h"
#include "server/terminal_request.h"

namespace server {

void handleFdata(const Config& cfg, platform::http::Request& req, platform::http::Response& res) {
  const std::string serial = requireSerial(cfg, req, res, "Received /iclock/fdata missing SN", "Missing SN",
                                           Unregistered::kRefuse);
  // Nothing is written here for an empty serial; the reply is left to requireSerial, which was
  // given res.
  if (serial.empty()) return;

  const std::string table = loggedQueryValue(req, "table");  // as logged
  cfg.Logger.Debug()
      .Str("serial", serial)
      .Str("table", table)
      .Str("filename_query", loggedQueryValue(req, "filename"))
      .Msg("Received /iclock/fdata request");
  if (auto ev = platform::log::Default().Trace(); ev.Enabled()) {
    ev.RawJSON("query", queryJSON(req.query)).Msg("/fdata query parameters");
  }

  platform::Result<protocol::FDataPayload> payload = protocol::ParseFDataPayload(req.body, &cfg.Logger);
  if (!payload) {
    protocol::LogError(cfg.Logger, payload.error(), "Failed to parse fdata payload");
    platform::http::WriteError(res, 400, "Failed to parse fdata payload: " + payload.error().Text());
    return;
  }
  // A reference into payload, which must therefore outlive it. at() throws for an absent key, so
  // this relies on a successful parse having stored a PIN.
  const std::string& pin = payload->metadata.at("PIN");
  cfg.Logger.Debug()
      .Str("serial", serial)
      .Str("PIN", pin)
      .Int("binary_size", payload->binaryData.size())
      .Msg("Successfully parsed fdata payload");

  if (cfg.AttendancePhotoHandler) {
    // The context is passed on as it came; table serves only the log entries here.
    if (platform::Error err = cfg.AttendancePhotoHandler->HandleBinaryPhoto(req.ctx, serial, pin, payload->binaryData)) {
      protocol::LogError(cfg.Logger, err, "AttendancePhotoHandler HandleBinaryPhoto failed");
      platform::http::WriteError(res, 500, err.Text());
      return;
    }
  } else {
    cfg.Logger.Warn().Str("serial", serial).Str("table", table).Msg("No AttendancePhotoHandler configured for binary fdata");
  }
  bareReply(res);
}

}  // namespace server
