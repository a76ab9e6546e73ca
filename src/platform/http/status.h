#pragma once
// HTTP status codes and their standard texts.
// Thread-safety: pure functions.
#include <string_view>

namespace platform::http {

inline constexpr int kStatusContinue = 100;
inline constexpr int kStatusOK = 200;
inline constexpr int kStatusCreated = 201;
inline constexpr int kStatusNoContent = 204;
inline constexpr int kStatusMovedPermanently = 301;
inline constexpr int kStatusNotModified = 304;
inline constexpr int kStatusBadRequest = 400;
inline constexpr int kStatusUnauthorized = 401;
inline constexpr int kStatusForbidden = 403;
inline constexpr int kStatusNotFound = 404;
inline constexpr int kStatusMethodNotAllowed = 405;
inline constexpr int kStatusConflict = 409;
inline constexpr int kStatusTooManyRequests = 429;
inline constexpr int kStatusRequestEntityTooLarge = 413;
inline constexpr int kStatusRequestHeaderFieldsTooLarge = 431;
inline constexpr int kStatusInternalServerError = 500;
inline constexpr int kStatusNotImplemented = 501;
inline constexpr int kStatusServiceUnavailable = 503;

// "OK", "Not Found", ...; empty for a code without a standard text.
std::string_view StatusText(int code);

// Whether a response with this status may carry a body (not 1xx, 204 or 304).
constexpr bool StatusAllowsBody(int code) {
  return !(code >= 100 && code < 200) && code != kStatusNoContent && code != kStatusNotModified;
}

}  // namespace platform::http
