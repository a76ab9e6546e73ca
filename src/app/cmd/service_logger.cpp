/*
 * Gives callers one SystemLogger to write to, whether the system log could be opened or not. The
 * fallback turns each service message into an entry of the command logger at the matching level.
 */
#include "app/cmd/service_logger.h"

namespace app::cmd {

platform::Error FallbackServiceLogger::Error(std::string_view message) {
  appLogger_.Error().Msg(message);
  return platform::Error::New(std::string(message));
}

platform::Error FallbackServiceLogger::Warning(std::string_view message) {
  appLogger_.Warn().Msg(message);
  return {};
}

platform::Error FallbackServiceLogger::Info(std::string_view message) {
  appLogger_.Info().Msg(message);
  return {};
}

std::shared_ptr<platform::service::SystemLogger> openServiceLogger(const std::string& serviceName,
                                                                   const platform::log::Logger& appLogger) {
  auto syslog = platform::service::SyslogLogger::Open(serviceName);
  // Converted to the base type, so both outcomes reach the caller as the same kind of shared
  // pointer.
  if (syslog) return std::shared_ptr<platform::service::SystemLogger>(std::move(syslog.value()));
  appLogger.Error().Err(syslog.error()).Msg("Failed to get service logger (will use app logger for service messages)");
  return std::make_shared<FallbackServiceLogger>(appLogger);
}

}  // namespace app::cmd
