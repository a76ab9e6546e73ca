#include "platform/http/detail/request_parser.h"

#include <algorithm>

#include <boost/beast/http/error.hpp>

#include "platform/base/strings.h"
#include "platform/http/detail/target.h"

namespace platform::http::detail {
namespace http = boost::beast::http;

namespace {
// A body announced by Content-Length is reserved up to this size at once; beyond it the
// string grows as the bytes arrive, so a false announcement costs nothing.
constexpr uint64_t kMaxReserve = 1 << 20;

std::string_view View(boost::beast::string_view s) { return std::string_view(s.data(), s.size()); }
}  // namespace

RequestParser::RequestParser(Request& req, size_t headerLimit, uint64_t bodyLimit) : req_(req) {
  header_limit(static_cast<std::uint32_t>(std::min<size_t>(headerLimit, UINT32_MAX)));
  body_limit(bodyLimit);
}

void RequestParser::on_request_impl(http::verb, string_view methodText, string_view target, int version,
                                    error_code&) {
  req_.method.assign(View(methodText));
  req_.target.assign(View(target));
  req_.version = version;
}

void RequestParser::on_response_impl(int, string_view, int, error_code& ec) { ec = http::error::bad_version; }

void RequestParser::on_field_impl(http::field name, string_view nameText, string_view value, error_code&) {
  req_.header.Add(View(nameText), View(value));
  if (name == http::field::host && !hostSeen_) {
    hostSeen_ = true;
    req_.host.assign(View(value));
  } else if (name == http::field::expect) {
    expectContinue_ = EqualFoldASCII(View(value), "100-continue");
  }
}

void RequestParser::on_header_impl(error_code& ec) {
  if (!ParseTarget(req_.target, req_)) ec = http::error::bad_target;
}

void RequestParser::on_body_init_impl(const boost::optional<std::uint64_t>& contentLength, error_code&) {
  if (contentLength) req_.body.reserve(static_cast<size_t>(std::min(*contentLength, kMaxReserve)));
}

std::size_t RequestParser::on_body_impl(string_view body, error_code&) {
  req_.body.append(body.data(), body.size());
  return body.size();
}

void RequestParser::on_chunk_header_impl(std::uint64_t, string_view, error_code&) {}

std::size_t RequestParser::on_chunk_body_impl(std::uint64_t, string_view body, error_code&) {
  req_.body.append(body.data(), body.size());
  return body.size();
}

void RequestParser::on_finish_impl(error_code&) {}

}  // namespace platform::http::detail
