#include "app/api/handlers/field_rules.h"

#include <algorithm>
#include <string_view>

#include <fmt/format.h>

#include "app/api/response/response.h"

namespace app::api::handlers {
namespace {

bool hasControl(std::string_view value) {
  return std::any_of(value.begin(), value.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7f;
  });
}

bool addressable(std::string_view key) {
  return !key.empty() && key != "." && key != ".." && key.find('/') == std::string_view::npos;
}

// Checks fields in order; the message about the first that fails, or empty.
class Checker {
 public:
  Checker& key(std::string_view name, std::string_view value) {
    if (message_.empty() && !addressable(value)) {
      message_ = fmt::format("The {} field must not be empty, \".\" or \"..\", nor contain \"/\"", name);
    }
    return text(name, value);
  }
  Checker& text(std::string_view name, std::string_view value) {
    if (message_.empty() && hasControl(value)) {
      message_ = fmt::format("The {} field must not contain control characters", name);
    }
    return *this;
  }
  std::string message() && { return std::move(message_); }

 private:
  std::string message_;
};

}  // namespace

std::string checkUserFields(const model::User& user) {
  Checker c;
  c.key("pin", user.PIN)
      .text("name", user.Name)
      .text("password", user.Password)
      .text("card", user.Card)
      .text("timeZone", user.TimeZone)
      .text("startDatetime", user.StartDatetime)
      .text("endDatetime", user.EndDatetime);
  for (const std::string& serial : user.AssignedDeviceSNs) c.text("assignedDeviceSNs", serial);
  return std::move(c).message();
}

std::string checkWorkcodeFields(const model::Workcode& workcode) {
  Checker c;
  c.key("code", workcode.Code).text("name", workcode.Name).text("description", workcode.Description);
  return std::move(c).message();
}

bool fieldsAccepted(platform::http::Response& res, std::string_view problem) {
  if (problem.empty()) return true;
  response::RespondWithError(res, platform::http::kStatusBadRequest, response::kInvalidRequest, problem);
  return false;
}

}  // namespace app::api::handlers
