/*
 * Turns a request body into a JSON value, reporting parser error codes and exceptions alike as an
 * Error.
 */
#include "platform/json/parse.h"

#include <boost/json/parser.hpp>

#include <exception>

namespace platform::json {
namespace {

bool IsBlank(std::string_view s) {
  for (char c : s) {
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return false;
  }
  return true;
}

}  // namespace

Result<boost::json::value> ParseFirstValue(std::string_view body) {
  // Caught first to give blank bodies their own message.
  if (IsBlank(body)) return Error::New("json: empty body");
  try {
    boost::json::parse_options opts;
    opts.max_depth = 64;
    boost::json::parser parser(boost::json::storage_ptr(), opts);
    boost::json::error_code ec;
    // Unlike write, write_some accepts leftover bytes: "{} x" yields the empty object.
    const size_t used = parser.write_some(body.data(), body.size(), ec);
    if (ec) return Errorf("json: {} at offset {}", ec.message(), used);
    return parser.release();
  } catch (const std::exception& e) {
    return Errorf("json: {}", e.what());
  }
}

}  // namespace platform::json
