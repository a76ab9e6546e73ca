/*
 * Splits a photo upload body at its first NUL and checks it: the text before the NUL fills the
 * metadata map line by line, and the rest stays a view into the body. Malformed lines and surplus
 * keys cost only a warning, whereas a failed check after the loop rejects the whole body. Those
 * checks depend on their order: the required keys are confirmed first, so the later lookups with
 * at() cannot throw.
 */
#include "protocol/fdata.h"

#include "model/keys.h"
#include "platform/base/numbers.h"
#include "platform/base/strings.h"
#include "protocol/line_reader.h"
#include "protocol/log_cap.h"
#include "protocol/package_logger.h"
#include "protocol/redact.h"
#include "protocol/typed_error.h"

namespace protocol {

namespace {
// The order decides which key the error names when several are missing.
constexpr const char* kRequiredKeys[] = {"PIN", "SN", "size", "CMD"};

bool IsRequiredKey(std::string_view key) {
  for (std::string_view required : kRequiredKeys) {
    if (key == required) return true;
  }
  return false;
}
}  // namespace

platform::Result<FDataPayload> ParseFDataPayload(std::string_view body, const platform::log::Logger* logger) {
  LoggerScope logTo(logger);
  const size_t nul = body.find('\0');
  if (nul == std::string_view::npos) {
    return NewError(kParseError, "fdata payload missing null terminator separating metadata and binary data");
  }
  FDataPayload out;
  RepeatLogCap malformed;  // malformed lines logged one by one
  size_t droppedKeys = 0;
  LineReader reader(body.substr(0, nul));
  std::string_view raw;
  while (reader.Next(raw)) {
    const std::string_view line = platform::TrimSpace(raw);
    if (line.empty()) continue;
    const platform::CutResult cut = platform::Cut(line, "=");
    const std::string_view key = platform::TrimSpace(cut.before);
    if (!cut.found || key.empty()) {
      if (malformed.Admit()) {
        PackageLogger()
            .Warn()
            .Str("line", RedactSecrets(line))
            .Int("lineNumber", reader.LineNumber())
            .Msg("Skipping malformed metadata line in fdata payload");
      }
      continue;
    }
    std::string name(key);
    auto it = out.metadata.find(name);
    // A key already held is replaced even when the map is full, since that adds no entry. Values
    // keep their leading spaces: "size = 12" stores " 12".
    if (it != out.metadata.end()) {
      it->second = std::string(cut.after);
    } else if (out.metadata.size() < kMaxFDataMetadataKeys || IsRequiredKey(key)) {
      out.metadata.emplace(std::move(name), std::string(cut.after));
    } else {
      // Counts lines, not distinct keys: a dropped key sent three times adds three.
      ++droppedKeys;
    }
  }
  malformed.Summarize(PackageLogger(), "Further malformed metadata lines in fdata payload not logged");
  if (droppedKeys > 0) {
    PackageLogger()
        .Warn()
        .Int("omitted", droppedKeys)
        .Int("kept", out.metadata.size())
        .Msg("Dropped fdata metadata keys beyond the limit");
  }
  // Next returns false both at the end and on an overlong line; without this check, metadata cut
  // off there could pass as complete.
  if (reader.Err()) return NewError(kParseError, "error scanning fdata metadata: {}", reader.Err().Text());
  // When the NUL is the last byte this is an empty view, which size=0 matches.
  out.binaryData = body.substr(nul + 1);

  for (const char* key : kRequiredKeys) {
    if (!out.metadata.contains(key)) return NewError(kParseError, "fdata metadata missing required key: {}", key);
  }
  if (const std::string_view fault = model::KeyFault(out.metadata.at("PIN")); !fault.empty()) {
    return NewError(kParseError, "invalid 'PIN' value in fdata metadata: {}", fault);
  }
  const std::string& cmd = out.metadata.at("CMD");
  if (cmd != "uploadphoto") {
    return NewError(kParseError, "unexpected CMD value in fdata metadata: expected 'uploadphoto', got '{}'",
                    RedactSecrets(cmd));
  }
  const std::string& sizeText = out.metadata.at("size");
  const platform::IntParse size = platform::ParseInt64(sizeText);
  if (!size.ok()) {
    return NewError(kParseError, "invalid 'size' value in fdata metadata: '{}'", RedactSecrets(sizeText));
  }
  // The sign is tested first because the cast would turn -1 into 18446744073709551615.
  if (size.value < 0 || static_cast<uint64_t>(size.value) != out.binaryData.size()) {
    return NewError(kParseError, "fdata size mismatch: metadata size={}, actual binary data size={}", size.value,
                    out.binaryData.size());
  }
  if (auto event = PackageLogger().Debug(); event.Enabled()) {
    event.StrMap("metadata", RedactSecrets(out.metadata))
        .Int("binary_size", out.binaryData.size())
        .Msg("Successfully parsed fdata payload");
  }
  return out;
}

}  // namespace protocol
