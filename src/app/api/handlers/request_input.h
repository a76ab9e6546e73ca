#pragma once
// How the endpoints read the parts of a request they cannot do without: a path variable
// (possibly one that must name a stored record) and a JSON body holding one record. A
// missing path variable or an unreadable body is answered 400 "Invalid request" here, a
// path variable naming nothing stored 404 "Not found", and the endpoint stops.
// Thread-safety: pure functions over the Request and Response they are given.
#include <string>
#include <string_view>

#include "app/api/response/response.h"
#include "model/json.h"
#include "platform/http/request.h"
#include "platform/http/response.h"
#include "platform/http/status.h"

namespace app::api::handlers {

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
