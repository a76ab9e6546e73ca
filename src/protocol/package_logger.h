#pragma once
// The logger the codec writes to. A caller passes its own logger with the call
// (ParserOptions::Logger, the logger arguments of ParseFDataPayload and LogError); the
// codec then writes every entry of that call to it, through a LoggerScope that the entry
// point installs for the call's duration. Calls that pass none write to the package
// logger: a console logger at info level with coloured output until SetLogger replaces
// it.
//
// Thread-safety: PackageLogger is lock-free and may be called from any thread at any time.
// SetLogger may run concurrently with it: a replaced logger is kept alive for the rest of
// the process, so a reference obtained earlier stays valid. Replacements are rare, so the
// loggers kept are few. A LoggerScope belongs to the thread that made it.
#include "platform/log/logger.h"

namespace protocol {

// The logger of the codec call running on this thread, or the package logger.
const platform::log::Logger& PackageLogger();
// Replaces the package logger.
void SetLogger(const platform::log::Logger& logger);

// While it lives, PackageLogger on this thread gives logger (a null logger changes
// nothing). Scopes nest; the caller keeps logger alive for the scope's life.
class LoggerScope {
 public:
  explicit LoggerScope(const platform::log::Logger* logger);
  ~LoggerScope();
  LoggerScope(const LoggerScope&) = delete;
  LoggerScope& operator=(const LoggerScope&) = delete;

 private:
  const platform::log::Logger* outer_;
};

}  // namespace protocol
