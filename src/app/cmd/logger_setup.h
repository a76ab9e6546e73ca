#pragma once
// Builds the application logger from the "logging" section of the configuration.
//
// Outputs are chosen by exact entries of `Outputs` ("console", "file"; anything else is
// ignored) together with each output's `Enabled` flag. The console writer comes before
// the file writer. When neither is active, a colour console writer with the message at
// the end is used and a warning goes to the process-wide default logger.
//
// Thread-safety: a plain function; the logger it returns may be used from any thread.
#include <memory>

#include "app/config/logging_config.h"
#include "platform/log/logger.h"
#include "platform/log/outputs.h"

namespace app::cmd {

// console: where console writers write; the standard error stream unless a test passes
// another output.
platform::log::Logger initializeConfiguredLogger(
    const app::config::LoggingConfig& cfg,
    std::shared_ptr<platform::log::Output> console = platform::log::StderrOutput());

// initializeConfiguredLogger on the standard error stream, and that logger also becomes the
// process-wide default logger (platform::log::SetDefault): from then on the few places
// without a component logger log at the configured level through the configured outputs,
// in their form. Called once the configuration is loaded; before that the default logger
// keeps its JSON lines at debug level.
platform::log::Logger installConfiguredLogger(const app::config::LoggingConfig& cfg);

}  // namespace app::cmd
