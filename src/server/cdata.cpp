#include "server/cdata.h"

#include <string>

#include "server/data_upload.h"
#include "server/registration_handler.h"
#include "server/request_log.h"
#include "server/terminal_serial.h"

namespace server {

void handleCdata(const Config& cfg, platform::http::Request& req, platform::http::Response& res) {
  const std::string serial = requireSerial(cfg, req, res, "Received /iclock/cdata request missing device SN",
                                           "Missing device serial number",
                                           req.method == "POST" ? Unregistered::kRefuse : Unregistered::kServe);
  if (serial.empty()) return;

  if (auto ev = cfg.Logger.Debug(); ev.Enabled()) {
    ev.Str("method", req.method)
        .Str("serial", serial)
        .Str("path", req.path)
        .RawJSON("query", queryJSON(req.query))
        .Msg("Received /iclock/cdata request");
  }

  if (req.method == "GET") {
    handleInitialRegistration(cfg, req, res, serial);
  } else if (req.method == "POST") {
    handleDataUpload(cfg, req, res, serial);
  } else {
    cfg.Logger.Warn().Str("method", req.method).Msg("Method not allowed for /iclock/cdata");
    platform::http::WriteError(res, 405, "Method not allowed");
  }
}

}  // namespace server
