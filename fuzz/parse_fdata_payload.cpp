// libFuzzer target: ParseFDataPayload over any photo-upload body.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz_loggers.h"
#include "protocol/fdata.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzing::InstallQuietLoggers();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  auto result = protocol::ParseFDataPayload(body);
  if (!result.ok()) return 0;
  // An accepted upload has its four keys, its photo right after the first NUL, and the
  // size it announces.
  const protocol::FDataPayload& p = result.value();
  for (const char* key : {"PIN", "SN", "size", "CMD"}) {
    if (!p.metadata.contains(key)) std::abort();
  }
  if (p.metadata.at("CMD") != "uploadphoto") std::abort();
  if (p.binaryData.data() != body.data() + body.find('\0') + 1) std::abort();
  if (std::stoll(p.metadata.at("size")) != static_cast<long long>(p.binaryData.size())) std::abort();
  return 0;
}
