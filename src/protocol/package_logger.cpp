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
  static Loggers state;
  return state;
}

}  // namespace

const platform::log::Logger& PackageLogger() { return *State().current.load(std::memory_order_acquire); }

void SetLogger(const platform::log::Logger& logger) {
  Loggers& state = State();
  std::lock_guard lock(state.mu);
  state.all.push_back(logger);
  state.current.store(&state.all.back(), std::memory_order_release);
}

}  // namespace protocol
