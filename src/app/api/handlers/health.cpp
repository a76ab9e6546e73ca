// GET /api/health: written without the envelope, keys in ascending order.
#include <map>
#include <string>

#include "app/api/handlers/server.h"
#include "app/api/response/response.h"

namespace app::api::handlers {

namespace {

// Only these two values of a stored device are published; its other fields stay out of the answer.
struct DeviceHealth {
  bool connected = false;
  platform::Time lastSeen;
};

struct HealthReport {
  // Keyed by serial number; std::map iterates in ascending key order, which sorts the keys of the
  // devices object.
  std::map<std::string, DeviceHealth> devices;
  bool integrationEnabled = false;
  bool orvexRunning = false;
};

// The ascending order devices, integration, orvex, status comes only from the sequence of the
// calls below, so a new key has to be placed by hand.
void WriteJSON(response::JSONWriter& w, const HealthReport& report) {
  w.BeginObject();
  w.Key("devices");
  w.Map(report.devices, [](response::JSONWriter& out, const DeviceHealth& d) {
    out.BeginObject();
    out.BoolField("connected", d.connected);
    out.StringField("lastSeen", platform::FormatRFC3339Seconds(d.lastSeen));
    out.EndObject();
  });
  w.Key("integration");
  w.BeginObject();
  w.BoolField("enabled", report.integrationEnabled);
  w.EndObject();
  w.Key("orvex");
  w.BeginObject();
  w.BoolField("running", report.orvexRunning);
  w.EndObject();
  // A fixed text: neither a stopped orvex server nor an absent integration changes it.
  w.StringField("status", "ok");
  w.EndObject();
}

}  // namespace

void Server::HandleHealth(Request& req, Response& res) {
  HealthReport report;
  for (const storage::Device& device : storage_.GetDevices(req.ctx)) {
    report.devices[device.SerialNumber] = DeviceHealth{device.Connected, device.LastSeen};
  }
  report.orvexRunning = orvexServer_.IsRunning();
  report.integrationEnabled = integration_ != nullptr;
  response::RespondWithJSON(res, platform::http::kStatusOK, report);
}

}  // namespace app::api::handlers
