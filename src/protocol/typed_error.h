#pragma once
// The codec's error value: an error class ("PARSE_ERROR", "COMMAND_ERROR") and a message,
// whose text is "CLASS: message". Callers find it inside wrapped errors with
// err.As<protocol::TypedError>().
//
// Thread-safety: TypedError is immutable; NewError and LogError may be called from any
// thread at once.
#include <fmt/format.h>

#include <string>
#include <string_view>
#include <utility>

#include "platform/base/error.h"
#include "platform/log/logger.h"

namespace protocol {

// The name of an error class.
using ErrorType = std::string_view;
// Every error of the line reader, the line parsers and the upload dispatcher.
inline constexpr ErrorType kParseError = "PARSE_ERROR";
// The class LogError gives to errors that carry none.
inline constexpr ErrorType kCommandError = "COMMAND_ERROR";

class TypedError final : public platform::ErrorNode {
 public:
  TypedError(ErrorType type, std::string message);

  const std::string Type;
  const std::string Message;
};

// A TypedError of the given class, its message formatted with {fmt} placeholders.
template <class... Args>
platform::Error NewError(ErrorType type, fmt::format_string<Args...> format, Args&&... args) {
  return platform::MakeError<TypedError>(type, fmt::vformat(format, fmt::make_format_args(args...)));
}

// Logs err at error level on logger (the caller's; without one, the codec's logger of
// package_logger.h) with the given message and the fields error_type (the class of the
// TypedError found inside err, or "COMMAND_ERROR") and message (that error's message, or
// err's text). An empty err logs nothing.
void LogError(const platform::log::Logger& logger, const platform::Error& err, std::string_view message);
void LogError(const platform::Error& err, std::string_view message);

}  // namespace protocol
