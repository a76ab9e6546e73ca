/*
 * Answers two terminal requests along one path: get the serial, stop if it is empty, log, send a
 * fixed reply.
 */
#include "server/ping_exchange.h"

#include <string>

#include "server/terminal_request.h"

namespace server {

void handlePing(const Config& cfg, platform::http::Request& req, platform::http::Response& res) {
  // Passes no Unregistered value, unlike handleFdata, which asks for kRefuse.
  const std::string serial = requireSerial(cfg, req, res, "", "Missing SN");
  if (serial.empty()) return;
  cfg.Logger.Debug().Str("serial", serial).Msg("Received /iclock/ping request");
  bareReply(res);
}

void handleExchange(const Config& cfg, platform::http::Request& req, platform::http::Response& res) {
  const std::string serial = requireSerial(cfg, req, res, "", "Missing SN");
  if (serial.empty()) return;
  const std::string type = loggedQueryValue(req, "type");
  cfg.Logger.Info().Str("serial", serial).Str("type", type).Msg("Received /iclock/exchange request (Not Implemented)");
  // The body is redacted and copied into the log only when tracing is on, so other requests skip
  // that work.
  if (auto ev = platform::log::Default().Trace(); ev.Enabled()) {
    ev.Str("serial", serial).Str("type", type).Str("body", redactBody(req.body)).Msg("Exchange request body");
  }
  textReply(res, "OK (Not Implemented)");
}

}  // namespace server
