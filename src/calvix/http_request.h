#pragma once
// An outgoing HTTP request of the activity push: method, absolute http(s) URL, headers
// under their canonical names, and a body.
// Thread-safety: a plain value; share it between threads only for reading.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/base/result.h"

namespace calvix {

// The canonical form of an HTTP header name: the first letter and every letter after a
// hyphen in upper case, the others in lower case ("content-type" -> "Content-Type"). A
// name holding a character not allowed in header names is returned unchanged.
std::string CanonicalHeaderKey(std::string_view name);

class Request {
 public:
  using Headers = std::vector<std::pair<std::string, std::string>>;

  // Fails when the method is not a valid HTTP method token or the URL is not an absolute
  // http or https URL. The error never repeats the URL (it may carry credentials).
  static platform::Result<Request> New(std::string_view method, std::string_view url, std::string body);

  // Sets the header under the canonical form of name, replacing a header of that name.
  void SetHeader(std::string_view name, std::string value);

  const std::string& method() const noexcept { return method_; }
  const std::string& url() const noexcept { return url_; }
  // The URL with its password, if any, shown as "***": the form used in messages.
  const std::string& redactedURL() const noexcept { return redactedURL_; }
  const Headers& headers() const noexcept { return headers_; }
  const std::string& body() const noexcept { return body_; }

 private:
  Request() = default;

  std::string method_;
  std::string url_;
  std::string redactedURL_;
  Headers headers_;
  std::string body_;
};

// Whether name is a valid header name (an HTTP token) and value holds no control
// character other than horizontal tab; the error names the offending header.
platform::Error ValidateHeader(std::string_view name, std::string_view value);

}  // namespace calvix
