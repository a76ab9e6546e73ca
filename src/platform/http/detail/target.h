#pragma once
// Splits a request target into the Request's path, raw query and query parameters.
//
// Accepted forms: origin form ("/path?query"), absolute form ("http://host/path?query")
// and "*". The path is percent-decoded; a malformed escape in it makes the target invalid.
// The query is read as form data: pairs separated by "&", name and value split at the
// first "=", "+" read as a space, percent escapes decoded; a pair with a malformed escape
// or a ";" in it is skipped, as is an empty pair. Order is kept, duplicates too.
// Thread-safety: pure function.
#include <string_view>

#include "platform/http/request.h"

namespace platform::http::detail {

// Fills req.path, req.rawQuery and req.query from target; false when it is invalid.
bool ParseTarget(std::string_view target, Request& req);

}  // namespace platform::http::detail
