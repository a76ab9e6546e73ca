#pragma once
// How the endpoint parses the bodies terminals send (data uploads and command replies):
// no prefix, blank lines skipped, and a failing line never stops the lines after it.
#include "protocol/scanner.h"

namespace server {

inline const protocol::ParserOptions kBodyParserOptions{
    .Prefix = "", .TrimPrefix = true, .SkipEmptyLines = true, .ContinueOnError = true};

}  // namespace server
