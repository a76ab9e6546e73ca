#pragma once
// Reading a request body as one JSON value (Boost.JSON).
// Thread-safety: pure function.
#include <boost/json/value.hpp>

#include <string_view>

#include "platform/base/result.h"

namespace platform::json {

// The first JSON value of body. Whatever follows that value is not read, so a body may
// carry trailing data. A body that is empty or only white space, a malformed value, a
// value nested deeper than 64 levels and text that is not valid UTF-8 are errors.
Result<boost::json::value> ParseFirstValue(std::string_view body);

}  // namespace platform::json
