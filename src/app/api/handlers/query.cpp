/*
 * Reads switches and the device filter straight from the request's query on each call, keeping
 * nothing between calls.
 */
#include "app/api/handlers/query.h"

namespace app::api::handlers {

bool switchOn(const platform::http::Request& req, std::string_view name) { return req.Query(name) == "true"; }

std::vector<std::string> targetDevices(const platform::http::Request& req) {
  const std::string_view serialNumber = req.Query("deviceSN");
  if (serialNumber.empty()) return {};
  return {std::string(serialNumber)};
}

}  // namespace app::api::handlers
