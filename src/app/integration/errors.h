#pragma once
// The integration framework's error: a typed link of a platform::Error chain, so callers
// read its fields with err.As<app::integration::Error>() and test its cause with Is().
//
// Text: the message alone without a cause, otherwise the message, ": " and the cause's
// text. Unwrap() yields the cause. The named constructors below are the only producers;
// each sets Retryable to false and Context to an empty map. Nothing in this system reads
// Type, Retryable or Context; they are carried for callers.
//
// Thread-safety: immutable once built, like every platform::Error.
#include <any>
#include <map>
#include <string>

#include "platform/base/error.h"

namespace app::integration {

enum class ErrorType : int {
  kConfiguration = 1,  // provider configuration, tenant resolution, "not enabled"
  kValidation = 5,     // rejected registrations
  kNotFound = 6,       // a provider type that is not registered
  kInternal = 8,       // a provider whose constructor failed
};

class Error final : public platform::ErrorNode {
 public:
  Error(ErrorType type, std::string message, platform::Error cause);

  ErrorType Type() const noexcept { return type_; }
  const std::string& Message() const noexcept { return message_; }
  // The wrapped cause; the success value when there is none.
  const platform::Error& Cause() const noexcept { return cause(); }
  bool Retryable() const noexcept { return retryable_; }
  const std::map<std::string, std::any>& Context() const noexcept { return context_; }

 private:
  ErrorType type_;
  std::string message_;
  bool retryable_ = false;
  std::map<std::string, std::any> context_;
};

// cause may be the success value (no cause).
platform::Error NewError(ErrorType type, std::string message, platform::Error cause = {});
platform::Error NewConfigurationError(std::string message, platform::Error cause = {});
platform::Error NewValidationError(std::string message, platform::Error cause = {});
platform::Error NewNotFoundError(std::string message, platform::Error cause = {});
platform::Error NewInternalError(std::string message, platform::Error cause = {});

}  // namespace app::integration
