#pragma once
// How the endpoints read their request. The parts they cannot do without: a path
// variable (possibly one that must name a stored record) and a JSON body holding one
// record. A missing path variable or an unreadable body is answered 400 "Invalid request"
// here, a path variable naming nothing stored 404 "Not found", and the endpoint stops.
// The query parameters of the changing endpoints: a switch is on only for the value
// "true" exactly ("True", "1" and a missing switch are off), and the device filter
// "deviceSN" names one terminal.
// Thread-safety: pure functions over the Request and Response they are given.
#include <string>
#include <string_view>
#include <vector>

#include "app/api/response/response.h"
#include "model/json.h"
#include "platform/http/request.h"
#include "platform/http/response.h"
#include "platform/http/status.h"

namespace app::api::handlers {

bool switchOn(const platform::http::Request& req, std::string_view name);
// The serial numbers a switched-on change is queued to: the value of "deviceSN" when it is
// given and not empty, else the empty list, which the services read as every connected
// device of the tenant.
std::vector<std::string> targetDevices(const platform::http::Request& req);

// The path variable name, or an empty text after answering 400 with missingMessage.
std::string requirePathValue(const platform::http::Request& req, platform::http::Response& res, std::string_view name,
                             std::string_view missingMessage);

// The path variable name when stored(value) holds; an empty text after answering 400 with
// missingMessage (no value) or 404 "Not found" with notFoundMessage (not stored).
template <class IsStored>
std::string requireStoredPathValue(const platform::http::Request& req, platform::http::Response& res,
                                   std::string_view name, std::string_view missingMessage,
                                   std::string_view notFoundMessage, IsStored&& stored) {
  std::string value = requirePathValue(req, res, name, missingMessage);
  if (!value.empty() && !stored(value)) {
    response::RespondWithError(res, platform::http::kStatusNotFound, response::kNotFound, notFoundMessage);
    return {};
  }
  return value;
}

// Reads the body into record (model::ReadJSON); false after answering 400 "Invalid request
// body".
template <class Record>
bool readBody(const platform::http::Request& req, platform::http::Response& res, Record& record) {
  if (model::ReadJSON(req.body, record).ok()) return true;
  response::RespondWithError(res, platform::http::kStatusBadRequest, response::kInvalidRequest,
                             "Invalid request body");
  return false;
}

}  // namespace app::api::handlers
