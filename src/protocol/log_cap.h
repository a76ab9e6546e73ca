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

}  // namespace protocol
