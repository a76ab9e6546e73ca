#pragma once
// Bounds what one request writes to the log for an event that may repeat once per line of
// its body (a line that fails to parse, an unexpected line kind): the first kLimit
// occurrences are logged, later ones only counted, and one summary entry tells how many
// were left out. A hostile body of a million bad lines thus writes a dozen log entries.
//
// Thread-safety: a RepeatLogCap belongs to one request on one thread.
#include <cstddef>
#include <string_view>

#include "platform/log/logger.h"

namespace protocol {

class RepeatLogCap {
 public:
  static constexpr size_t kLimit = 10;

  // Counts one occurrence; true while it may still be logged.
  bool Admit() { return ++seen_ <= kLimit; }
  size_t Omitted() const { return seen_ > kLimit ? seen_ - kLimit : 0; }
  // When occurrences were left out: one warning on logger with the message and the field
  // `omitted` (how many were counted but not logged).
  void Summarize(const platform::log::Logger& logger, std::string_view message) const {
    if (Omitted() > 0) logger.Warn().Int("omitted", Omitted()).Msg(message);
  }

 private:
  size_t seen_ = 0;
};

// The warnings that a line's own reading writes (a number field that is not a number, a
// line read with the space fallback, a command without known type, ...) are capped per
// body in the same way: while a LineWarningScope lives on a thread (the line loop of a
// body installs one), AdmitLineWarning counts each such warning and admits the first
// kLimit (LineWarning gives the event); the scope's end writes one summary "Further line warnings not logged" with the
// count left out. Without a scope (a line read on its own) every warning is admitted.
//
// Thread-safety: the scope and the count belong to the thread that made the scope.
class LineWarningScope {
 public:
  LineWarningScope();
  ~LineWarningScope();
  LineWarningScope(const LineWarningScope&) = delete;
  LineWarningScope& operator=(const LineWarningScope&) = delete;

 private:
  friend bool AdmitLineWarning();
  RepeatLogCap cap_;
  LineWarningScope* outer_;
};

bool AdmitLineWarning();

// A warning on the codec's logger about a line's own reading: a disabled event (writing
// nothing) once the body's cap is reached.
platform::log::Event LineWarning(const platform::log::SourceLocation& loc = platform::log::SourceLocation::current());

}  // namespace protocol
