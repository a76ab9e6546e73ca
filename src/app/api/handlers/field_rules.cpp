/*
 * Checks the text fields of users and workcodes and turns the first fault into a 400 answer. The
 * two check functions run a Checker over the fields in a fixed order and return its message, where
 * empty means that all passed. That string is then meant for fieldsAccepted, which tells the
 * handler whether to go on.
 */
#include "app/api/handlers/field_rules.h"

#include <string_view>

#include <fmt/format.h>

#include "app/api/response/response.h"
#include "model/keys.h"

namespace app::api::handlers {
namespace {

// Checks fields in order; the message about the first that fails, or empty.
class Checker {
 public:
  Checker& key(std::string_view name, std::string_view value) { return check(name, model::KeyFault(value)); }
  Checker& text(std::string_view name, std::string_view value) { return check(name, model::TextFault(value)); }
  std::string message() && { return std::move(message_); }

 private:
  Checker& check(std::string_view name, std::string_view fault) {
    // Only the first fault is kept: if both pin and card fail, the message stays "The pin field
    // ..." and the later one is dropped.
    if (message_.empty() && !fault.empty()) message_ = fmt::format("The {} field {}", name, fault);
    return *this;
  }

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
  // Each serial must pass the key rule, not the looser-named text rule; an empty list adds no
  // fault.
  for (const std::string& serial : user.AssignedDeviceSNs) c.key("assignedDeviceSNs", serial);
  return std::move(c).message();
}

std::string checkWorkcodeFields(const model::Workcode& workcode) {
  Checker c;
  c.key("code", workcode.Code).text("name", workcode.Name).text("description", workcode.Description);
  return std::move(c).message();
}

// On false the response is already written, so the caller must stop; on true res is untouched.
bool fieldsAccepted(platform::http::Response& res, std::string_view problem) {
  if (problem.empty()) return true;
  response::RespondWithError(res, platform::http::kStatusBadRequest, response::kInvalidRequest, problem);
  return false;
}

}  // namespace app::api::handlers
