#pragma once
// The JSON envelope of the REST API and the functions every handler answers with.
//
//   {"success":true,"message":"Users retrieved successfully","data":[...]}
//   {"success":false,"error":"Not found","message":"User not found"}
//
// A success envelope without data has no "data" key; an error envelope with an empty
// message has no "message" key. Documents are written by the project's JSON writer: texts
// HTML-safe (<, >, & as \u003c, \u003e, \u0026), times in RFC 3339, maps with their keys
// in ascending order, empty lists as [], and a line feed after the document.
//
// Payloads: any value with a WriteJSON(JSONWriter&, const T&) overload (the domain
// records and lists of them, the stored device record), plus the envelopes, Object and
// text maps declared here.
//
// Thread-safety: pure functions over the Response they are given.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "model/json.h"
#include "platform/base/error.h"
#include "platform/http/response.h"
#include "platform/http/status.h"

namespace app::api::response {

using model::JSONWriter;

// The categories written under "error", with the status each goes with.
inline constexpr std::string_view kInvalidRequest = "Invalid request";  // 400
inline constexpr std::string_view kUnauthorized = "Unauthorized";       // 401
inline constexpr std::string_view kForbidden = "Forbidden";             // 403
inline constexpr std::string_view kNotFound = "Not found";              // 404
inline constexpr std::string_view kConflict = "Conflict";               // 409
inline constexpr std::string_view kTooLarge = "Request too large";      // 413, 431
inline constexpr std::string_view kTooManyRequests = "Too many requests";  // 429
inline constexpr std::string_view kServerError = "Server error";        // 500
inline constexpr std::string_view kNotImplemented = "Not implemented";  // 501

// Data type of a success envelope that carries no data.
struct NoData {};

template <class T = NoData>
struct SuccessResponse {
  bool Success = true;
  std::string Message;
  T Data;  // NoData: the "data" key is left out
};

struct ErrorResponse {
  bool Success = false;
  std::string Error;    // the category
  std::string Message;  // the detail; left out when empty
};

// A small object of text and integer members, written with its keys in ascending order:
// Object{{"fingerId", int64_t{3}}, {"pin", "7"}}.
using Object = std::map<std::string, std::variant<std::string, int64_t>>;

void WriteJSON(JSONWriter& w, const ErrorResponse& r);
void WriteJSON(JSONWriter& w, const Object& o);
void WriteJSON(JSONWriter& w, const std::map<std::string, std::string>& m);

template <class T>
void WriteJSON(JSONWriter& w, const SuccessResponse<T>& r) {
  w.BeginObject();
  w.BoolField("success", r.Success);
  w.StringField("message", r.Message);
  if constexpr (!std::is_same_v<T, NoData>) {
    w.Key("data");
    WriteJSON(w, r.Data);
  }
  w.EndObject();
}

// Sets Content-Type "application/json" (replacing an earlier one) and the status, and
// makes the body payload's JSON document followed by a line feed.
template <class T>
void RespondWithJSON(platform::http::Response& res, int statusCode, const T& payload) {
  res.header.Set("Content-Type", "application/json");
  res.status = statusCode;
  res.stream = nullptr;
  res.body.clear();
  JSONWriter w(res.body);
  WriteJSON(w, payload);
  res.body.push_back('\n');
}

// RespondWithJSON of a success envelope whose data is the object data.
void RespondWithObject(platform::http::Response& res, int statusCode, std::string message, Object data);

// RespondWithJSON of an ErrorResponse with the category and message.
void RespondWithError(platform::http::Response& res, int statusCode, std::string_view error,
                      std::string_view message);

// The answer of a lookup: 200 with a success envelope of message and the record, or, when
// there is no record, RespondWithError 404 "Not found" with notFoundMessage.
template <class T>
void RespondWithFound(platform::http::Response& res, std::optional<T> record, std::string message,
                      std::string_view notFoundMessage) {
  if (!record) {
    RespondWithError(res, platform::http::kStatusNotFound, kNotFound, notFoundMessage);
    return;
  }
  RespondWithJSON(res, platform::http::kStatusOK, SuccessResponse<T>{true, std::move(message), std::move(*record)});
}

// Writes the data value of a streamed envelope; returns the writer's error (Err()) or
// its own, either of which cuts the response short.
using DataProducer = std::function<platform::Error(JSONWriter& w)>;

// A success envelope whose data is produced while the body is streamed (see the
// BodyWriter of platform/http/response.h): the document goes out in chunks of about
// 64 KiB as produce writes it, so only one chunk is held at a time. produce runs after the
// handler has returned, on the server's worker pool, and must own or outlive whatever it
// reads. When it fails, the client sees an incomplete response.
void RespondWithJSONStream(platform::http::Response& res, int statusCode, std::string message,
                           DataProducer produce);

// RespondWithJSONStream of a list: visit(write) hands every batch of records to write,
// which appends them to the JSON array and returns false once the client is gone (visit
// should then stop). The bytes are those RespondWithJSON would send for the whole list.
// visit runs on the worker pool after the handler has returned, so it must own or outlive
// whatever it reads.
template <class T, class Visit>
void RespondWithListStream(platform::http::Response& res, int statusCode, std::string message, Visit visit) {
  RespondWithJSONStream(res, statusCode, std::move(message), [visit = std::move(visit)](JSONWriter& w) {
    w.BeginArray();
    visit([&w](std::span<const T> batch) {
      for (const T& record : batch) WriteJSON(w, record);
      return w.Err().ok();
    });
    w.EndArray();
    return w.Err();
  });
}

}  // namespace app::api::response
