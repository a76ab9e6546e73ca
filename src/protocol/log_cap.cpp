/*
 * Finds the scope a warning counts against through a thread-local pointer, so the code reading a
 * line needs no scope argument.
 */
#include "protocol/log_cap.h"

#include "protocol/package_logger.h"

namespace protocol {

namespace {
thread_local LineWarningScope* current = nullptr;
}  // namespace

LineWarningScope::LineWarningScope() : outer_(current) { current = this; }

LineWarningScope::~LineWarningScope() {
  // The summary goes to the logger PackageLogger gives at this moment, so a LoggerScope meant to
  // receive it must outlive this scope.
  current = outer_;
  cap_.Summarize(PackageLogger(), "Further line warnings not logged");
}

bool AdmitLineWarning() { return current == nullptr || current->cap_.Admit(); }

platform::log::Event LineWarning(const platform::log::SourceLocation& loc) {
  if (!AdmitLineWarning()) return {};
  return PackageLogger().Warn(loc);
}

}  // namespace protocol
