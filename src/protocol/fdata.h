#pragma once
// The body of a photo upload (POST /iclock/fdata): "key=value" metadata lines, one NUL
// byte, then the raw photo bytes.
//
// Thread-safety: pure function (apart from logging).
#include <cstddef>
#include <map>
#include <string>
#include <string_view>

#include "platform/base/result.h"
#include "platform/log/logger.h"

namespace protocol {

// How many distinct metadata keys are kept: a terminal sends a handful; the four required
// keys are kept beyond it, any other new key is dropped (and counted in one warning), so a
// hostile body of a million keys costs no more than its own size.
inline constexpr size_t kMaxFDataMetadataKeys = 64;

struct FDataPayload {
  std::map<std::string, std::string> metadata;
  // Every byte after the first NUL, NUL bytes included: a view into the parsed body, valid
  // while that body is alive and unchanged.
  std::string_view binaryData;
};

// Reads the metadata before the first NUL byte line by line (LineReader rules and limit):
// blank lines are skipped, a line without "=" or with an empty key is skipped with a
// warning (RepeatLogCap: the first ten logged, the rest counted), otherwise the trimmed key gets the value after the "=" as is (a later key
// wins). Then PIN, SN, size and CMD must be present (in that order), CMD must be
// "uploadphoto" and size a decimal integer equal to the photo's length. Every error is a
// PARSE_ERROR TypedError. Entries go to logger (the caller's) when given, else to the
// package logger.
platform::Result<FDataPayload> ParseFDataPayload(std::string_view body, const platform::log::Logger* logger = nullptr);

}  // namespace protocol
