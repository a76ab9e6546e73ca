/*
 * Turns the logging configuration into writers and a logger. An output needs its name in Outputs
 * and its Enabled flag, and the file output a path as well; if no writer results, a plain console
 * writer takes over, so the logger is not left without one. installConfiguredLogger also makes the
 * result the process-wide default.
 */
#include "app/cmd/logger_setup.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "platform/log/console_writer.h"
#include "platform/log/json_line_writer.h"
#include "platform/log/rotating_file.h"

namespace app::cmd {
namespace {

namespace log = platform::log;

constexpr int64_t kBytesPerMB = 1048576;

bool Requested(const std::vector<std::string>& outputs, std::string_view name) {
  return std::find(outputs.begin(), outputs.end(), name) != outputs.end();
}

// Limits a 64-bit configuration value to the range of To instead of letting the cast change it:
// 3000000000 becomes 2147483647 for a 32-bit int.
template <class To>
To Clamp(int64_t v) {
  return static_cast<To>(std::clamp<int64_t>(v, std::numeric_limits<To>::min(), std::numeric_limits<To>::max()));
}

std::shared_ptr<log::Writer> NewFileWriter(const app::config::FileLoggingConfig& f) {
  log::RotatingFileOptions opts;
  opts.path = f.Path;
  opts.fileMode = f.FileMode;
  // Megabytes of 1,048,576 bytes; zero or less never rotates.
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  // The limit is tested by division before multiplying, because signed overflow is undefined: 10
  // gives 10485760 bytes, while anything above 8796093022207 becomes kMax.
  opts.maxSizeBytes = f.MaxSize <= 0 ? 0 : f.MaxSize > kMax / kBytesPerMB ? kMax : f.MaxSize * kBytesPerMB;
  opts.maxBackups = Clamp<int>(f.MaxBackups);
  opts.localTime = f.LocalTime;
  opts.ensureFolder = f.EnsureFolder;
  opts.stampLayout = f.TimeFormat;
  return std::make_shared<log::JSONLineWriter>(std::make_shared<log::RotatingFileOutput>(std::move(opts)));
}

}  // namespace

log::Logger initializeConfiguredLogger(const app::config::LoggingConfig& cfg, std::shared_ptr<log::Output> console) {
  const bool consoleRequested = Requested(cfg.Outputs, "console");
  const bool fileRequested = Requested(cfg.Outputs, "file");

  std::vector<std::shared_ptr<log::Writer>> writers;
  if (consoleRequested && cfg.Console.Enabled) {
    log::ConsoleOptions opts;
    opts.color = cfg.Console.ColorOutput;
    opts.quoteStrings = cfg.Console.QuoteString;
    opts.endWithMessage = cfg.Console.EndWithMessage;
    writers.push_back(std::make_shared<log::ConsoleWriter>(console, opts));
  }
  // An empty path counts as no file output, so a configuration with nothing else gets the console
  // fallback.
  if (fileRequested && cfg.File.Enabled && !cfg.File.Path.empty()) {
    writers.push_back(NewFileWriter(cfg.File));
  }
  if (writers.empty()) {
    log::ConsoleOptions opts;
    opts.color = true;
    opts.endWithMessage = true;
    writers.push_back(std::make_shared<log::ConsoleWriter>(console, opts));
    // Goes to the default logger in place at this moment; installConfiguredLogger replaces it only
    // after this function has returned.
    log::Default().Warn().Msg("No logger outputs configured or enabled, defaulting to basic console output.");
  }

  log::LoggerOptions options;
  options.level = log::ParseLevel(cfg.Level);
  options.timeLayout = cfg.TimeFormat;
  options.callerDepth = Clamp<int>(cfg.Caller);
  return log::Logger(std::move(writers), std::move(options));
}

log::Logger installConfiguredLogger(const app::config::LoggingConfig& cfg) {
  log::Logger logger = initializeConfiguredLogger(cfg);
  log::SetDefault(logger);
  return logger;
}

}  // namespace app::cmd
