#pragma once
// Reads one request from the wire into a Request, on top of Beast's incremental parser:
// method, target (split by ParseTarget), version, headers, Host and body (plain or
// chunked), within the configured header and body limits.
//
// Framing follows RFC 9112 strictly, so that no two readers of the same bytes can see
// different requests: a Transfer-Encoding whose final coding is not "chunked", that
// applies chunked twice, comes with a Content-Length or arrives in an HTTP/1.0 request is
// refused (400), and one with a coding this server does not implement before the final
// chunked gets 501; a second Host field is refused (400). The connection is closed after
// any refusal (the session's rule for every parse error).
//
// A parser reads one request; make a new one for the next (it is cheap and does not
// allocate). Errors come out of put(): header_limit, body_limit, bad_target, the framing
// refusals above and Beast's syntax errors; StatusFor gives the reply status of each.
// Thread-safety: none; used by one connection.
#include <boost/beast/http/basic_parser.hpp>

#include <cstdint>
#include <string>

#include "platform/http/request.h"

namespace platform::http::detail {

class RequestParser final : public boost::beast::http::basic_parser<true> {
 public:
  RequestParser(Request& req, size_t headerLimit, uint64_t bodyLimit);

  // The client sent "Expect: 100-continue" (only meaningful once the header is done).
  bool ExpectsContinue() const { return expectContinue_; }

  // The status of the error reply to an error that put() returned.
  int StatusFor(const boost::beast::error_code& ec) const;

 private:
  using error_code = boost::beast::error_code;
  using string_view = boost::beast::string_view;

  void on_request_impl(boost::beast::http::verb method, string_view methodText, string_view target,
                       int version, error_code& ec) override;
  void on_response_impl(int code, string_view reason, int version, error_code& ec) override;
  void on_field_impl(boost::beast::http::field name, string_view nameText, string_view value,
                     error_code& ec) override;
  void on_header_impl(error_code& ec) override;
  void on_body_init_impl(const boost::optional<std::uint64_t>& contentLength, error_code& ec) override;
  std::size_t on_body_impl(string_view body, error_code& ec) override;
  void on_chunk_header_impl(std::uint64_t size, string_view extensions, error_code& ec) override;
  std::size_t on_chunk_body_impl(std::uint64_t remain, string_view body, error_code& ec) override;
  void on_finish_impl(error_code& ec) override;

  Request& req_;
  bool expectContinue_ = false;
  bool hostSeen_ = false;
  bool lengthSeen_ = false;
  bool codingSeen_ = false;
  std::string codings_;  // every Transfer-Encoding value, joined by commas
  int refusal_ = 0;      // status of a framing refusal made by this parser
};

}  // namespace platform::http::detail
