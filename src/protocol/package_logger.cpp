/*
 * Chooses the logger for an entry in two steps: the thread's own scope pointer first, then a
 * process-wide pointer read without a lock.
 */
#include "protocol/package_logger.h"

#include <atomic>
#include <deque>
#include <mutex>

namespace protocol {

namespace {

struct Loggers {
  std::mutex mu;
  std::deque<platform::log::Logger> all;  // every logger ever installed; addresses stay stable
  std::atomic<const platform::log::Logger*> current{nullptr};

  Loggers() {
    all.push_back(platform::log::NewConsoleLogger(platform::log::Level::kInfo, true));
    current.store(&all.back(), std::memory_order_release);
  }
};

Loggers& State() {
  // Built on first use; the language makes that initialisation safe between threads.
  static Loggers state;
  return state;
}

thread_local const platform::log::Logger* callLogger = nullptr;  // of the innermost LoggerScope

}  // namespace

const platform::log::Logger& PackageLogger() {
  if (callLogger != nullptr) return *callLogger;
  return *State().current.load(std::memory_order_acquire);
}

LoggerScope::LoggerScope(const platform::log::Logger* logger) : outer_(callLogger) {
  // On null the outer logger stays in force, and the destructor then restores the same value.
  if (logger != nullptr) callLogger = logger;
}

LoggerScope::~LoggerScope() { callLogger = outer_; }

void SetLogger(const platform::log::Logger& logger) {
  Loggers& state = State();
  // Serialises writers only; readers rely on the release store below, made once the logger is
  // complete.
  std::lock_guard lock(state.mu);
  state.all.push_back(logger);
  state.current.store(&state.all.back(), std::memory_order_release);
}

}  // namespace protocol
