/*
 * Fills a Request from the callbacks that Beast makes while put() consumes bytes: request line,
 * fields, end of header, then body pieces. The field callbacks only note what they saw about
 * framing; the verdict falls at the end of the header. A refusal stores its status in refusal_ and
 * sets an error code, which StatusFor later turns into the reply status.
 */
#include "platform/http/detail/request_parser.h"

#include <algorithm>

#include <boost/beast/http/error.hpp>

#include "platform/base/strings.h"
#include "platform/http/detail/target.h"
#include "platform/http/status.h"

namespace platform::http::detail {
namespace http = boost::beast::http;

namespace {
// A body announced by Content-Length is reserved up to this size at once; beyond it the
// string at most doubles as the bytes arrive (never past the announced length), so what
// a connection holds stays in proportion to what it has sent.
constexpr uint64_t kFirstReserve = 64 * 1024;

std::string_view View(boost::beast::string_view s) { return std::string_view(s.data(), s.size()); }

std::string_view TrimOWS(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// The status with which a request carrying these transfer codings is refused; 0 when
// the codings are exactly one "chunked", the only coding this server implements.
int TransferCodingRefusal(std::string_view codings) {
  size_t total = 0;
  size_t chunked = 0;
  bool lastChunked = false;
  while (true) {
    size_t comma = codings.find(',');
    // Without a comma, substr takes the whole rest, so the last coding needs no special case.
    std::string_view coding = TrimOWS(codings.substr(0, comma));
    if (!coding.empty()) {
      ++total;
      lastChunked = EqualFoldASCII(coding, "chunked");
      if (lastChunked) ++chunked;
    }
    if (comma == std::string_view::npos) break;
    codings.remove_prefix(comma + 1);
  }
  // "gzip, chunked" counts two codings with chunked last and gets 501; "chunked, gzip" gets 400
  // because the body's end could not be told. Empty list items are not counted.
  if (total == 0 || !lastChunked || chunked > 1) return kStatusBadRequest;
  if (total > 1) return kStatusNotImplemented;
  return 0;
}

}  // namespace

int RequestParser::StatusFor(const error_code& ec) const {
  // Comes first because the error codes set with a refusal are generic: a 501 would otherwise turn
  // into the 400 at the end.
  if (refusal_ != 0) return refusal_;
  if (ec == http::error::body_limit) return kStatusRequestEntityTooLarge;
  if (ec == http::error::header_limit) return kStatusRequestHeaderFieldsTooLarge;
  return kStatusBadRequest;
}

RequestParser::RequestParser(Request& req, size_t headerLimit, uint64_t bodyLimit) : req_(req) {
  // Beast's limit has 32 bits; a larger setting is clamped, since 4 GiB would otherwise wrap to 0.
  header_limit(static_cast<std::uint32_t>(std::min<size_t>(headerLimit, UINT32_MAX)));
  body_limit(bodyLimit);
}

void RequestParser::on_request_impl(http::verb, string_view methodText, string_view target, int version,
                                    error_code&) {
  // Copied, because the views point into the input bytes, which do not outlive the read buffer's
  // next changes.
  req_.method.assign(View(methodText));
  req_.target.assign(View(target));
  req_.version = version;
}

// Required by the base class, though a request parser does not call it.
void RequestParser::on_response_impl(int, string_view, int, error_code& ec) { ec = http::error::bad_version; }

void RequestParser::on_field_impl(http::field name, string_view nameText, string_view value, error_code& ec) {
  req_.header.Add(View(nameText), View(value));
  switch (name) {
    case http::field::host:
      // A repeat is refused even when both values are equal.
      if (hostSeen_) {
        refusal_ = kStatusBadRequest;
        ec = http::error::bad_value;
        return;
      }
      hostSeen_ = true;
      req_.host.assign(View(value));
      break;
    case http::field::expect:
      expectContinue_ = EqualFoldASCII(View(value), "100-continue");
      break;
    case http::field::content_length:
      lengthSeen_ = true;
      break;
    case http::field::transfer_encoding:
      // Codings spread over several fields are judged as one list: "gzip" and then "chunked"
      // become "gzip,chunked".
      if (codingSeen_) codings_.push_back(',');
      codingSeen_ = true;
      codings_.append(View(value));
      break;
    default:
      break;
  }
}

void RequestParser::on_header_impl(error_code& ec) {
  if (codingSeen_) {
    // Decided only once all fields are in, because Content-Length may stand before or after
    // Transfer-Encoding.
    refusal_ = (lengthSeen_ || req_.version < 11) ? kStatusBadRequest : TransferCodingRefusal(codings_);
    if (refusal_ != 0) {
      ec = http::error::bad_transfer_encoding;
      return;
    }
  }
  if (!ParseTarget(req_.target, req_)) ec = http::error::bad_target;
}

void RequestParser::on_body_init_impl(const boost::optional<std::uint64_t>& contentLength, error_code&) {
  // A chunked body announces no length, so nothing is reserved for it.
  if (contentLength) req_.body.reserve(static_cast<size_t>(std::min(*contentLength, kFirstReserve)));
}

std::size_t RequestParser::on_body_impl(string_view body, error_code&) {
  const size_t needed = req_.body.size() + body.size();
  // With 1 MiB announced, the first reserve asks for 64 KiB; a piece that passes it asks for 128
  // KiB, then 256 KiB, up to 1 MiB. Taking at least needed keeps the append below from
  // reallocating again.
  if (needed > req_.body.capacity() && content_length()) {
    const uint64_t grown = std::max<uint64_t>(needed, 2 * uint64_t{req_.body.capacity()});
    req_.body.reserve(static_cast<size_t>(std::min(grown, std::max<uint64_t>(*content_length(), needed))));
  }
  req_.body.append(body.data(), body.size());
  return body.size();
}

void RequestParser::on_chunk_header_impl(std::uint64_t, string_view, error_code&) {}

std::size_t RequestParser::on_chunk_body_impl(std::uint64_t, string_view body, error_code&) {
  // The total is unknown here, so the string grows by its own rule.
  req_.body.append(body.data(), body.size());
  return body.size();
}

void RequestParser::on_finish_impl(error_code&) {}

}  // namespace platform::http::detail
