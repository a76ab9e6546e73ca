#pragma once
// How the endpoint parses the bodies terminals send (data uploads and command replies):
// no prefix, blank lines skipped, and a failing line never stops the lines after it.
// Bodies are parsed and handed over in batches of at most kBodyBatchItems lines that yield
// a record or fail, which bounds the records an upload holds at once.
#include <cstddef>

#include "platform/log/logger.h"
#include "protocol/scanner.h"

namespace server {

inline const protocol::ParserOptions kBodyParserOptions{
    .Prefix = "", .TrimPrefix = true, .SkipEmptyLines = true, .ContinueOnError = true};

inline constexpr size_t kBodyBatchItems = 10000;

// kBodyParserOptions with the codec's entries going to the endpoint's logger.
inline protocol::ParserOptions BodyParserOptions(const platform::log::Logger& logger) {
  protocol::ParserOptions options = kBodyParserOptions;
  options.Logger = &logger;
  return options;
}

}  // namespace server
