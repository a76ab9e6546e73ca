/*
 * Builds integration errors that carry a category besides their text. The four named constructors
 * only fix the category and pass through NewError, which wraps the Error node in a
 * platform::Error.
 */
#include "app/integration/errors.h"

#include <utility>

namespace app::integration {
namespace {

std::string TextOf(const std::string& message, const platform::Error& cause) {
  // With message "import failed" and cause "timeout" this gives "import failed: timeout"; an empty
  // cause leaves the message alone, with no trailing colon.
  return cause ? message + ": " + cause.Text() : message;
}

}  // namespace

// The base is initialised before the members, so TextOf reads message before it is moved into
// message_, which keeps the text without the cause.
Error::Error(ErrorType type, std::string message, platform::Error cause)
    : platform::ErrorNode(TextOf(message, cause), cause), type_(type), message_(std::move(message)) {}

platform::Error NewError(ErrorType type, std::string message, platform::Error cause) {
  return platform::MakeError<Error>(type, std::move(message), std::move(cause));
}

platform::Error NewConfigurationError(std::string message, platform::Error cause) {
  return NewError(ErrorType::kConfiguration, std::move(message), std::move(cause));
}

platform::Error NewValidationError(std::string message, platform::Error cause) {
  return NewError(ErrorType::kValidation, std::move(message), std::move(cause));
}

platform::Error NewNotFoundError(std::string message, platform::Error cause) {
  return NewError(ErrorType::kNotFound, std::move(message), std::move(cause));
}

platform::Error NewInternalError(std::string message, platform::Error cause) {
  return NewError(ErrorType::kInternal, std::move(message), std::move(cause));
}

}  // namespace app::integration
