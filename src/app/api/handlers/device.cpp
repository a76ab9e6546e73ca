// GET /api/devices and GET /api/devices/{serialNumber}.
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
  RespondWithJSON(res, http::kStatusOK,
                  SuccessResponse<std::vector<storage::Device>>{true, "Devices retrieved successfully",
                                                                storage_.GetDevices(req.ctx)});
}

void Server::HandleGetDevice(Request& req, Response& res) {
  const std::string serialNumber = requirePathValue(req, res, "serialNumber", "Serial number is required");
  if (serialNumber.empty()) return;
  std::optional<storage::Device> device = storage_.GetDevice(req.ctx, serialNumber);
  if (!device) {
    RespondWithError(res, http::kStatusNotFound, response::kNotFound, "Device not found");
    return;
  }
  RespondWithJSON(res, http::kStatusOK,
                  SuccessResponse<storage::Device>{true, "Device retrieved successfully", std::move(*device)});
}

}  // namespace app::api::handlers
