// libFuzzer target: ParsePayload over any body. The first byte picks the options (bit 0
// ContinueOnError, bit 1 SkipEmptyLines, bit 2 a prefix "P:"); the rest is the body.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "fuzz_loggers.h"
#include "protocol/dispatcher.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzing::InstallQuietLoggers();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  protocol::ParserOptions options;
  options.ContinueOnError = (data[0] & 1) != 0;
  options.SkipEmptyLines = (data[0] & 2) != 0;
  options.TrimPrefix = true;
  if ((data[0] & 4) != 0) options.Prefix = "P:";
  const std::string_view body(reinterpret_cast<const char*>(data) + 1, size - 1);

  protocol::PayloadResult result = protocol::ParsePayload(body, options);
  for (const model::ParsedItem& item : result.items) {
    // Raw lines point into the body; "unknown" items carry their line's error.
    if (!item.RawLine.empty() &&
        (item.RawLine.data() < body.data() || item.RawLine.data() + item.RawLine.size() > body.data() + body.size())) {
      std::abort();
    }
    if (item.DataType == model::datatype::kUnknown && (!options.ContinueOnError || item.ErrorData() == nullptr)) {
      std::abort();
    }
    if (item.DataType != model::datatype::kUnknown && !item.HasData()) std::abort();
  }
  return 0;
}
