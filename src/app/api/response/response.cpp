/*
 * Writes the envelope types as JSON and fills a response with them. The short forms build an
 * envelope and pass it to RespondWithJSON, which completes the document in res.body before it
 * returns. The streaming form only stores a function in res.stream, and the document is written
 * when the server calls that function with its body writer.
 */
#include "app/api/response/response.h"

#include <utility>

namespace app::api::response {
namespace {

constexpr size_t kStreamChunkBytes = 64 * 1024;

}  // namespace

void WriteJSON(JSONWriter& w, const ErrorResponse& r) {
  w.BeginObject();
  w.BoolField("success", r.Success);
  w.StringField("error", r.Error);
  w.StringField("message", r.Message, platform::json::Omit::kWhenEmpty);
  w.EndObject();
}

void WriteJSON(JSONWriter& w, const Object& o) {
  w.Map(o, [](JSONWriter& out, const auto& value) {
    std::visit(
        [&out](const auto& v) {
          // The variant holds a string or an int64_t, so the other branch is the integer. A third
          // type added to Object needs a branch of its own.
          if constexpr (std::is_same_v<std::decay_t<decltype(v)>, std::string>) {
            out.String(v);
          } else {
            out.Int(v);
          }
        },
        value);
  });
}

void WriteJSON(JSONWriter& w, const std::map<std::string, std::string>& m) { w.StringMap(m); }

void RespondWithObject(platform::http::Response& res, int statusCode, std::string message, Object data) {
  RespondWithJSON(res, statusCode, SuccessResponse<Object>{true, std::move(message), std::move(data)});
}

void RespondWithError(platform::http::Response& res, int statusCode, std::string_view error,
                      std::string_view message) {
  RespondWithJSON(res, statusCode, ErrorResponse{false, std::string(error), std::string(message)});
}

void RespondWithJSONStream(platform::http::Response& res, int statusCode, std::string message,
                           DataProducer produce) {
  res.header.Set("Content-Type", "application/json");
  res.status = statusCode;
  // Drops text left by an earlier answer, as the body now comes from the stream.
  res.body.clear();
  res.stream = [message = std::move(message), produce = std::move(produce)](platform::http::BodyWriter& body) {
    std::string buffer;
    // Reserves 80 KiB, a quarter above the 64 KiB flush mark, so that the value crossing the mark
    // seldom forces the buffer to grow.
    buffer.reserve(kStreamChunkBytes + kStreamChunkBytes / 4);
    JSONWriter w(buffer);
    w.SetFlush(kStreamChunkBytes, [&body](std::string& chunk) { return body.Take(chunk); });
    w.BeginObject();
    w.BoolField("success", true);
    w.StringField("message", message);
    w.Key("data");
    // On an error the object stays unclosed and Finish is skipped, so the cut document cannot pass
    // for a complete one.
    if (platform::Error err = produce(w); !err.ok()) return err;
    w.EndObject();
    // Must be in the buffer before Finish, so that it goes out with the last chunk.
    buffer.push_back('\n');
    return w.Finish();
  };
}

}  // namespace app::api::response
