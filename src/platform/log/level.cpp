/*
 * Converts log levels to their long and three-letter names and parses configured names back. The
 * returned views refer to string literals, so they stay valid for the whole run.
 */
#include "platform/log/level.h"

#include <array>
#include <utility>

namespace platform::log {

std::string_view LevelName(Level level) {
  switch (level) {
    case Level::kTrace: return "trace";
    case Level::kDebug: return "debug";
    case Level::kInfo: return "info";
    case Level::kWarn: return "warn";
    case Level::kError: return "error";
    case Level::kFatal: return "fatal";
    case Level::kPanic: return "panic";
    case Level::kDisabled: return "disabled";
  }
  // Reached only for a value that is no enumerator, such as a bad cast.
  return "disabled";
}

std::string_view LevelAbbrev(Level level) {
  switch (level) {
    case Level::kTrace: return "TRC";
    case Level::kDebug: return "DBG";
    case Level::kInfo: return "INF";
    case Level::kWarn: return "WRN";
    case Level::kError: return "ERR";
    case Level::kFatal: return "FTL";
    case Level::kPanic: return "PNC";
    case Level::kDisabled: return "???";
  }
  return "???";
}

Level ParseLevel(std::string_view name) {
  // The size must match the number of rows. A larger one would add rows with an empty name and
  // level 0, which is kDebug, so an empty setting would turn on debug logging instead of giving
  // kDisabled.
  static constexpr std::array<std::pair<std::string_view, Level>, 31> kNames{{
      {"trace", Level::kTrace}, {"Trace", Level::kTrace}, {"TRACE", Level::kTrace}, {"TRC", Level::kTrace},
      {"debug", Level::kDebug}, {"Debug", Level::kDebug}, {"DEBUG", Level::kDebug}, {"DBG", Level::kDebug},
      {"info", Level::kInfo},   {"Info", Level::kInfo},   {"INFO", Level::kInfo},   {"INF", Level::kInfo},
      {"warn", Level::kWarn},   {"Warn", Level::kWarn},   {"WARN", Level::kWarn},   {"WRN", Level::kWarn},
      {"warning", Level::kWarn}, {"Warning", Level::kWarn}, {"WARNING", Level::kWarn},
      {"error", Level::kError}, {"Error", Level::kError}, {"ERROR", Level::kError}, {"ERR", Level::kError},
      {"fatal", Level::kFatal}, {"Fatal", Level::kFatal}, {"FATAL", Level::kFatal}, {"FTL", Level::kFatal},
      {"panic", Level::kPanic}, {"Panic", Level::kPanic}, {"PANIC", Level::kPanic}, {"PNC", Level::kPanic},
  }};
  for (const auto& [n, l] : kNames) {
    if (n == name) return l;
  }
  // Matching is exact: "tRACE" or " info" ends here, and so does "disabled" itself.
  return Level::kDisabled;
}

}  // namespace platform::log
