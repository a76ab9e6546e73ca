/*
 * Builds the "CLASS: message" text of an error and writes errors to a log as separate class and
 * message fields.
 */
#include "protocol/typed_error.h"

#include "protocol/package_logger.h"

namespace protocol {

namespace {
std::string TypedText(ErrorType type, std::string_view message) {
  std::string text;
  text.reserve(type.size() + 2 + message.size());
  text.append(type).append(": ").append(message);
  return text;
}
}  // namespace

// The base class is initialized before the members, so TypedText reads message before it is moved
// into Message.
TypedError::TypedError(ErrorType type, std::string message)
    : platform::ErrorNode(TypedText(type, message), platform::Error()), Type(type), Message(std::move(message)) {}

void LogError(const platform::Error& err, std::string_view message) { LogError(PackageLogger(), err, message); }

void LogError(const platform::log::Logger& logger, const platform::Error& err, std::string_view message) {
  if (!err) return;
  // Null when no TypedError is inside err; the fields then fall back to kCommandError and err's
  // whole text.
  const auto* typed = err.As<TypedError>();
  logger
      .Error()
      .Str("error_type", typed != nullptr ? std::string_view(typed->Type) : kCommandError)
      .Str("message", typed != nullptr ? std::string_view(typed->Message) : std::string_view(err.Text()))
      .Msg(message);
}

}  // namespace protocol
