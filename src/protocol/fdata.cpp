#include "protocol/fdata.h"

#include "platform/base/numbers.h"
#include "platform/base/strings.h"
#include "protocol/line_reader.h"
#include "protocol/package_logger.h"
#include "protocol/typed_error.h"

namespace protocol {

platform::Result<FDataPayload> ParseFDataPayload(std::string_view body) {
  const size_t nul = body.find('\0');
  if (nul == std::string_view::npos) {
    return NewError(kParseError, "fdata payload missing null terminator separating metadata and binary data");
  }
  FDataPayload out;
  LineReader reader(body.substr(0, nul));
  std::string_view raw;
  while (reader.Next(raw)) {
    const std::string_view line = platform::TrimSpace(raw);
    if (line.empty()) continue;
    const platform::CutResult cut = platform::Cut(line, "=");
    const std::string_view key = platform::TrimSpace(cut.before);
    if (!cut.found || key.empty()) {
      PackageLogger()
          .Warn()
          .Str("line", line)
          .Int("lineNumber", reader.LineNumber())
          .Msg("Skipping malformed metadata line in fdata payload");
      continue;
    }
    out.metadata.insert_or_assign(std::string(key), std::string(cut.after));
  }
  if (reader.Err()) return NewError(kParseError, "error scanning fdata metadata: {}", reader.Err().Text());
  out.binaryData = body.substr(nul + 1);

  for (const char* key : {"PIN", "SN", "size", "CMD"}) {
    if (!out.metadata.contains(key)) return NewError(kParseError, "fdata metadata missing required key: {}", key);
  }
  const std::string& cmd = out.metadata.at("CMD");
  if (cmd != "uploadphoto") {
    return NewError(kParseError, "unexpected CMD value in fdata metadata: expected 'uploadphoto', got '{}'", cmd);
  }
  const std::string& sizeText = out.metadata.at("size");
  const platform::IntParse size = platform::ParseInt64(sizeText);
  if (!size.ok()) return NewError(kParseError, "invalid 'size' value in fdata metadata: '{}'", sizeText);
  if (size.value < 0 || static_cast<uint64_t>(size.value) != out.binaryData.size()) {
    return NewError(kParseError, "fdata size mismatch: metadata size={}, actual binary data size={}", size.value,
                    out.binaryData.size());
  }
  PackageLogger()
      .Debug()
      .StrMap("metadata", out.metadata)
      .Int("binary_size", out.binaryData.size())
      .Msg("Successfully parsed fdata payload");
  return out;
}

}  // namespace protocol
