#pragma once
// Fuzz targets log at every level into a discarding writer: the logging code runs on every
// path without flooding the fuzzer's output.
#include <memory>

#include "platform/log/console_writer.h"
#include "platform/log/logger.h"
#include "platform/log/outputs.h"
#include "protocol/package_logger.h"

namespace fuzzing {

inline void InstallQuietLoggers() {
  auto writer = std::make_shared<platform::log::ConsoleWriter>(std::make_shared<platform::log::DiscardOutput>(),
                                                               platform::log::ConsoleOptions{});
  platform::log::LoggerOptions options;
  options.level = platform::log::Level::kTrace;
  platform::log::Logger logger({writer}, options);
  protocol::SetLogger(logger);
  platform::log::SetDefault(logger);
}

}  // namespace fuzzing
