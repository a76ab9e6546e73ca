// libFuzzer target: a command line read by parseCommandFromServerLine and written again by
// FormatCommand. Whatever the line, a written command is one line in the command syntax.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz_loggers.h"
#include "protocol/command_format.h"
#include "protocol/command_line.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzing::InstallQuietLoggers();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view line(reinterpret_cast<const char*>(data), size);
  auto cmd = protocol::parseCommandFromServerLine(line);
  if (!cmd.ok()) return 0;
  auto written = protocol::FormatCommand(cmd.value());
  if (!written.ok()) {
    if (!written.error().Text().starts_with("validation failed for command ")) std::abort();
    return 0;
  }
  const std::string& text = written.value();
  const std::string head = "C:" + cmd.value().ID + ":" + cmd.value().Type;
  if (!text.starts_with(head)) std::abort();
  if (text.find_first_of("\r\n") != std::string::npos) std::abort();
  return 0;
}
