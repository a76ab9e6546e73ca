// The JSON envelope as RespondWithJSON, RespondWithError and RespondWithFound write it.
#include "app/api/response/response.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "model/records.h"

namespace app::api::response {
namespace {

TEST(RestEnvelope, DocumentsFollowTheJSONConventions) {
  model::User user;
  user.PIN = "7";
  // The angle brackets and the ampersand are there to be escaped, and the password is there to be
  // left out.
  user.Name = "<Ann & Bob>";
  user.Password = "s3cret";
  struct Case {
    const char* name;
    // Each case writes into a fresh response through this callback, so one loop can check helpers
    // that take different arguments.
    std::function<void(platform::http::Response&)> respond;
    int status;
    const char* body;
  };
  const Case cases[] = {
      {"success without data has no data key",
       [](auto& res) { RespondWithJSON(res, 200, SuccessResponse<>{true, "Done", {}}); }, 200,
       R"({"success":true,"message":"Done"})"},
      {"error with empty message has no message key",
       [](auto& res) { RespondWithError(res, 404, kNotFound, ""); }, 404, R"({"success":false,"error":"Not found"})"},
      {"error with message", [](auto& res) { RespondWithError(res, 409, kConflict, "a < b"); }, 409,
       R"({"success":false,"error":"Conflict","message":"a \u003c b"})"},
      {"user without password, html-safe text",
       [&](auto& res) { RespondWithJSON(res, 200, SuccessResponse<model::User>{true, "ok", user}); }, 200,
       R"({"success":true,"message":"ok","data":{"pin":"7","name":"\u003cAnn \u0026 Bob\u003e"}})"},
      {"empty list",
       [](auto& res) { RespondWithJSON(res, 200, SuccessResponse<std::vector<model::User>>{true, "ok", {}}); }, 200,
       R"({"success":true,"message":"ok","data":[]})"},
      {"object keys ascending",
       [](auto& res) {
         // The pin is given first but fingerId is written first, so the order comes from the keys
         // and not from insertion. The integer is written as a bare 3, the string in quotes.
         RespondWithJSON(res, 200, SuccessResponse<Object>{true, "ok", {{"pin", "7"}, {"fingerId", int64_t{3}}}});
       },
       200, R"({"success":true,"message":"ok","data":{"fingerId":3,"pin":"7"}})"},
      {"empty map is an object",
       [](auto& res) {
         RespondWithJSON(res, 200, SuccessResponse<std::map<std::string, std::string>>{true, "ok", {}});
       },
       200, R"({"success":true,"message":"ok","data":{}})"},
      {"found record",
       [](auto& res) {
         // The optional decides the answer: with a value it is 200 with the first message and the
         // record as data, without one it is 404 with the second message.
         RespondWithFound(res, std::optional<Object>(Object{{"pin", "7"}}), "Found it", "Nothing here");
       },
       200, R"({"success":true,"message":"Found it","data":{"pin":"7"}})"},
      {"missing record",
       [](auto& res) { RespondWithFound(res, std::optional<Object>(), "Found it", "Nothing here"); }, 404,
       R"({"success":false,"error":"Not found","message":"Nothing here"})"},
  };
  for (const Case& c : cases) {
    platform::http::Response res;
    // A content type is set beforehand to show that the helpers replace it. If they added a second
    // value, the comparison of the full value list below would fail.
    res.header.Set("Content-Type", "text/html");
    c.respond(res);
    EXPECT_EQ(res.status, c.status) << c.name;
    // Every document ends with one newline, which the table leaves out and the comparison adds.
    EXPECT_EQ(res.body, std::string(c.body) + "\n") << c.name;
    EXPECT_EQ(res.header.Values("Content-Type"), std::vector<std::string_view>{"application/json"}) << c.name;
  }
}

}  // namespace
}  // namespace app::api::response
