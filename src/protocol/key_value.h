#pragma once
// The key/value reader on which the record lines, command lines and reply lines rest:
// pairs separated by a pair separator (a tab, a space, "&"), key and value by a key/value
// separator ("="), each piece, key and value trimmed of white space.
//
// Thread-safety: pure functions.
#include <map>
#include <string>
#include <string_view>

#include "platform/base/error.h"
#include "platform/base/result.h"
#include "platform/base/strings.h"
#include "protocol/redact.h"
#include "protocol/typed_error.h"

namespace protocol {

// Walks the pairs of line in order, calling onPair(key, value) (views into line) for each;
// a later pair with the same key comes later, so "last one wins" is the caller's to apply.
// Rules:
// - a line that is empty after trimming has no pairs;
// - the line is split at every pairSeparator; pieces empty after trimming are skipped;
// - a piece is split at its first keyValueSeparator: an empty key fails with
//   "invalid key-value pair (empty key): %s", a piece without the separator with
//   "invalid key-value pair format: %s" (the trimmed piece); the first failure ends it;
//   a failing piece after a secret pair (redact.h) may be the rest of a secret value
//   split at the separator and is shown as "***";
// - a non-empty line without any non-empty piece fails with
//   "no valid key-value pairs found in line: %s" (secrets masked).
// Every failure is a PARSE_ERROR TypedError. An empty pairSeparator makes the whole line
// one piece; an empty keyValueSeparator gives every piece an empty key (so it fails).
template <class OnPair>
platform::Error ScanPairs(std::string_view line, std::string_view pairSeparator, std::string_view keyValueSeparator,
                          OnPair&& onPair) {
  const std::string_view trimmed = platform::TrimSpace(line);
  if (trimmed.empty()) return {};
  bool anyPiece = false;
  size_t start = 0;
  while (start <= trimmed.size()) {
    size_t sep = pairSeparator.empty() ? std::string_view::npos : trimmed.find(pairSeparator, start);
    if (sep == std::string_view::npos) sep = trimmed.size();
    const std::string_view piece = platform::TrimSpace(trimmed.substr(start, sep - start));
    start = sep + (pairSeparator.empty() ? 1 : pairSeparator.size());
    if (piece.empty()) continue;
    anyPiece = true;
    // A failing piece is shown only when no secret pair came before it: otherwise it might
    // be the rest of a secret value.
    auto shown = [&] {
      return HasSecret(trimmed.substr(0, static_cast<size_t>(piece.data() - trimmed.data()))) ? kRedacted : piece;
    };
    const size_t kv = piece.find(keyValueSeparator);
    if (kv == std::string_view::npos) return NewError(kParseError, "invalid key-value pair format: {}", shown());
    const std::string_view key = platform::TrimSpace(piece.substr(0, kv));
    if (key.empty()) return NewError(kParseError, "invalid key-value pair (empty key): {}", shown());
    onPair(key, platform::TrimSpace(piece.substr(kv + keyValueSeparator.size())));
  }
  if (!anyPiece) return NewError(kParseError, "no valid key-value pairs found in line: {}", RedactSecrets(line));
  return {};
}

// The pairs of line as a map (ScanPairs; a later pair replaces an earlier one with the
// same key; keys are case-sensitive).
platform::Result<std::map<std::string, std::string>> KeyValueParser(std::string_view line,
                                                                    std::string_view pairSeparator,
                                                                    std::string_view keyValueSeparator);

}  // namespace protocol
