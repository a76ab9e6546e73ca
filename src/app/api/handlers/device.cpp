// GET /api/devices and GET /api/devices/{serialNumber}, and the device lookup that the
// command endpoints share with the latter.
#include <string>

#include "app/api/handlers/request_input.h"
#include "app/api/handlers/server.h"
#include "app/api/response/response.h"

namespace app::api::handlers {

namespace http = platform::http;
using response::RespondWithError;
using response::RespondWithJSON;
using response::SuccessResponse;

void Server::HandleGetDevices(Request& req, Response& res) {
  // The callback holds storage_ by reference, so the store must outlive the streaming, while ctx
  // is its own copy and does not depend on req.
  response::RespondWithListStream<storage::Device>(
      res, http::kStatusOK, "Devices retrieved successfully",
      [&storage = storage_, ctx = req.ctx](const auto& write) { storage.VisitDevices(ctx, kListBatch, write); });
}

// Returns the serial number with its device, or nullopt once an error response is in res. Callers
// must therefore return at once on nullopt and write nothing more.
std::optional<std::pair<std::string, storage::Device>> Server::requireDevice(const Request& req, Response& res) {
  std::string serialNumber = requirePathValue(req, res, "serialNumber", "Serial number is required");
  if (serialNumber.empty()) return std::nullopt;
  std::optional<storage::Device> device = storage_.GetDevice(req.ctx, serialNumber);
  if (!device) {
    RespondWithError(res, http::kStatusNotFound, response::kNotFound, "Device not found");
    return std::nullopt;
  }
  // The serial number is moved only now, because the lookup above still needed it.
  return std::pair{std::move(serialNumber), std::move(*device)};
}

void Server::HandleGetDevice(Request& req, Response& res) {
  // Not const, unlike in queueDeviceCommand, so that the device can be moved into the response.
  auto found = requireDevice(req, res);
  if (!found) return;
  RespondWithJSON(res, http::kStatusOK,
                  SuccessResponse<storage::Device>{true, "Device retrieved successfully", std::move(found->second)});
}

}  // namespace app::api::handlers
