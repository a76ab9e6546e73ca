/*
 * Turns query parameters and path variables into plain values for the handlers; only the path
 * reader also writes an answer, and it does so when the value is missing.
 */
#include "app/api/handlers/request_input.h"

namespace app::api::handlers {

bool switchOn(const platform::http::Request& req, std::string_view name) { return req.Query(name) == "true"; }

std::vector<std::string> targetDevices(const platform::http::Request& req) {
  const std::string_view serialNumber = req.Query("deviceSN");
  if (serialNumber.empty()) return {};
  return {std::string(serialNumber)};
}

std::string requirePathValue(const platform::http::Request& req, platform::http::Response& res, std::string_view name,
                             std::string_view missingMessage) {
  std::string value(req.PathValue(name));
  // The empty text is the caller's signal that the response is already written, so the caller must
  // return without answering again.
  if (value.empty()) {
    response::RespondWithError(res, platform::http::kStatusBadRequest, response::kInvalidRequest, missingMessage);
  }
  return value;
}

}  // namespace app::api::handlers
