#pragma once
// Writes a response's status line and header block.
//
// The handler's headers are written as set (CR and LF inside values become spaces, so a
// value cannot start a header of its own), except the framing headers, which the server
// owns: Content-Length and Transfer-Encoding follow the framing given here, and
// Connection says whether the connection stays open. A Date header is added unless the
// handler set one; for a held body without Content-Type one is detected from the body.
// Thread-safety: pure functions (the Date text is cached per thread).
#include <cstddef>
#include <string>
#include <string_view>

#include "platform/http/response.h"

namespace platform::http::detail {

enum class Framing {
  kLength,   // Content-Length: the held body's size (body given)
  kChunked,  // Transfer-Encoding: chunked
  kClose,    // the body ends when the connection closes (HTTP/1.0 stream)
};

// Appends the head of res to out. version is the request's (10 or 11); body is the held
// body (for Content-Length and Content-Type detection).
void AppendResponseHead(std::string& out, const Response& res, int version, bool keepAlive, Framing framing,
                        std::string_view body);

// Whether a Connection header value lists the token (case-insensitive).
bool HasConnectionToken(std::string_view value, std::string_view token);

}  // namespace platform::http::detail
