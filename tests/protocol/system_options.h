#pragma once
// The parser options the push endpoint reads terminal bodies with: no prefix, blank lines
// skipped, and a failing line never stops the lines after it.
#include "protocol/scanner.h"

namespace protocol {

inline ParserOptions SystemOptions() {
  ParserOptions o;
  o.TrimPrefix = true;
  o.SkipEmptyLines = true;
  o.ContinueOnError = true;
  return o;
}

}  // namespace protocol
