#pragma once
// The service logger: where the service's own messages go. Under systemd that is the
// system journal (through syslog); when the system log cannot be reached, the command
// logger stands in through FallbackServiceLogger.
// Thread-safety: FallbackServiceLogger may be used from any number of threads at once.
#include <memory>
#include <string_view>

#include "platform/log/logger.h"
#include "platform/service/system_logger.h"

namespace app::cmd {

class FallbackServiceLogger final : public platform::service::SystemLogger {
 public:
  explicit FallbackServiceLogger(platform::log::Logger appLogger) : appLogger_(std::move(appLogger)) {}

  // Writes an error entry with the message and returns an error with the same text.
  platform::Error Error(std::string_view message) override;
  // Write a warn and an info entry; they return no error.
  platform::Error Warning(std::string_view message) override;
  platform::Error Info(std::string_view message) override;

 private:
  platform::log::Logger appLogger_;
};

// Opens the system log for the service name; on failure logs "Failed to get service
// logger (will use app logger for service messages)" with the error on appLogger and
// returns a FallbackServiceLogger over it.
std::shared_ptr<platform::service::SystemLogger> openServiceLogger(const std::string& serviceName,
                                                                   const platform::log::Logger& appLogger);

}  // namespace app::cmd
