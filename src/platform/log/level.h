#pragma once
// Log levels, lowest first, and their names.
#include <cstdint>
#include <string_view>

namespace platform::log {

enum class Level : int8_t {
  kTrace = -1,
  kDebug = 0,
  kInfo = 1,
  kWarn = 2,
  kError = 3,
  kFatal = 4,
  kPanic = 5,
  kDisabled = 7,  // above panic: nothing is written, fatal entries do not end the process
};

// "trace", "debug", "info", "warn", "error", "fatal", "panic" ("disabled").
std::string_view LevelName(Level level);
// "TRC", "DBG", "INF", "WRN", "ERR", "FTL", "PNC".
std::string_view LevelAbbrev(Level level);
// The configuration's level names: "trace", "Trace", "TRACE", "TRC", ... and for warn also
// "warning", "Warning", "WARNING". Any other text, the empty one included, gives kDisabled.
Level ParseLevel(std::string_view name);

}  // namespace platform::log
