#pragma once
// The structured logger. Entries are built fluently and written once:
//
//   logger.Info().Str("serial", sn).Int("count", n).Msg("Attendance records added");
//
// Fields keep the order in which they were added; the message comes last. An entry below
// the logger's level costs a comparison and nothing else (no allocation, no formatting).
// An entry at fatal level ends the process with status 255 once written; when the
// logger's level is above fatal, nothing is written and the process goes on.
//
// A Logger is a small value (a shared reference to its writers plus its level) and may be
// copied freely. An Event must be finished (Msg, Msgf or Send) while the Logger that made
// it is alive, normally within the same expression.
//
// Thread-safety: a Logger may be used from any number of threads at once. An Event belongs
// to the thread that made it.
#include <fmt/format.h>

#include <concepts>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>
#include <version>
#if defined(__cpp_lib_source_location)
#include <source_location>
#endif

#include "platform/base/duration.h"
#include "platform/base/error.h"
#include "platform/base/time.h"
#include "platform/log/level.h"
#include "platform/log/writer.h"

namespace platform::log {

#if defined(__cpp_lib_source_location)
using SourceLocation = std::source_location;
#else
// The calling file, function and line for compilers whose standard library has no
// std::source_location (clang 14 with libstdc++, used for the fuzz build).
class SourceLocation {
 public:
  static constexpr SourceLocation current(const char* file = __builtin_FILE(), const char* function = __builtin_FUNCTION(),
                                          uint_least32_t line = __builtin_LINE()) noexcept {
    SourceLocation loc;
    loc.file_ = file;
    loc.function_ = function;
    loc.line_ = line;
    return loc;
  }
  constexpr const char* file_name() const noexcept { return file_; }
  constexpr const char* function_name() const noexcept { return function_; }
  constexpr uint_least32_t line() const noexcept { return line_; }
  constexpr uint_least32_t column() const noexcept { return 0; }

 private:
  const char* file_ = "";
  const char* function_ = "";
  uint_least32_t line_ = 0;
};
#endif

// Time layout of the default and of the configured loggers: local "2025-03-01 10:15:00".
inline constexpr std::string_view kDefaultTimeLayout = "%Y-%m-%d %H:%M:%S";
// RFC 3339 with milliseconds: "2025-03-01T10:15:00.123+01:00".
inline constexpr std::string_view kRFC3339MilliLayout = "%Y-%m-%dT%H:%M:%S.%L%Z";

struct LoggerOptions {
  Level level = Level::kInfo;
  std::string timeLayout = std::string(kDefaultTimeLayout);
  // 0: no caller; n > 0: the logging call's "dir/file.cpp:line", function and thread;
  // n < 0: the same with the full file path. The position is the logging call's own
  // (taken at compile time), whatever the magnitude: no stack is walked.
  int callerDepth = 0;
};

namespace detail {
struct Sink;
struct EventBuffer;
}  // namespace detail

class Event {
 public:
  Event() noexcept = default;
  Event(Event&& other) noexcept
      : sink_(other.sink_), buf_(other.buf_), loc_(other.loc_), level_(other.level_) {
    other.buf_ = nullptr;
  }
  Event& operator=(Event&&) = delete;
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;
  ~Event() {
    if (buf_ != nullptr) Discard();
  }

  bool Enabled() const noexcept { return buf_ != nullptr; }

  Event& Str(std::string_view key, std::string_view value) {
    if (buf_ != nullptr) AddRaw(key, value, FieldKind::kString);
    return *this;
  }
  Event& Strs(std::string_view key, const std::vector<std::string>& values);
  template <std::integral T>
    requires(!std::same_as<T, bool>)
  Event& Int(std::string_view key, T value) {
    if (buf_ != nullptr) {
      if constexpr (std::is_signed_v<T>) {
        AddInt(key, static_cast<int64_t>(value));
      } else {
        AddUint(key, static_cast<uint64_t>(value));
      }
    }
    return *this;
  }
  Event& Float(std::string_view key, double value);
  Event& Bool(std::string_view key, bool value) {
    if (buf_ != nullptr) AddRaw(key, value ? "true" : "false", FieldKind::kBool);
    return *this;
  }
  // The error under "error"; an empty Error adds nothing.
  Event& Err(const Error& err) { return AnErr("error", err); }
  Event& AnErr(std::string_view key, const Error& err) {
    if (buf_ != nullptr && err) AddRaw(key, err.Text(), FieldKind::kString);
    return *this;
  }
  // A duration in its text form ("1h0m0s", "250ms").
  Event& Dur(std::string_view key, Duration d);
  // A time in RFC 3339 form.
  Event& Time(std::string_view key, const platform::Time& t);
  // A map of texts as a JSON object (keys in ascending order).
  Event& StrMap(std::string_view key, const std::map<std::string, std::string>& values);
  // Any JSON text, written as is.
  Event& RawJSON(std::string_view key, std::string_view json) {
    if (buf_ != nullptr) AddRaw(key, json, FieldKind::kJSON);
    return *this;
  }

  void Msg(std::string_view message) {
    if (buf_ != nullptr) Finish(message);
  }
  template <class... Args>
  void Msgf(fmt::format_string<Args...> format, Args&&... args) {
    if (buf_ != nullptr) Finish(fmt::vformat(format, fmt::make_format_args(args...)));
  }
  void Send() { Msg({}); }

 private:
  friend class Logger;
  Event(const detail::Sink* sink, Level level, const SourceLocation& loc);

  void AddRaw(std::string_view key, std::string_view value, FieldKind kind);
  void AddInt(std::string_view key, int64_t value);
  void AddUint(std::string_view key, uint64_t value);
  void Finish(std::string_view message);
  void Discard() noexcept;

  const detail::Sink* sink_ = nullptr;
  detail::EventBuffer* buf_ = nullptr;
  SourceLocation loc_{};
  Level level_ = Level::kDisabled;
};

class Logger {
 public:
  // A logger that writes nothing.
  Logger();
  Logger(std::vector<std::shared_ptr<Writer>> writers, LoggerOptions options);

  Level level() const noexcept { return level_; }
  bool Enabled(Level level) const noexcept { return level >= level_; }
  // The same writers and layout at another level.
  Logger WithLevel(Level level) const;

  Event Trace(const SourceLocation& loc = SourceLocation::current()) const {
    return Log(Level::kTrace, loc);
  }
  Event Debug(const SourceLocation& loc = SourceLocation::current()) const {
    return Log(Level::kDebug, loc);
  }
  Event Info(const SourceLocation& loc = SourceLocation::current()) const {
    return Log(Level::kInfo, loc);
  }
  Event Warn(const SourceLocation& loc = SourceLocation::current()) const {
    return Log(Level::kWarn, loc);
  }
  Event Error(const SourceLocation& loc = SourceLocation::current()) const {
    return Log(Level::kError, loc);
  }
  // Writes, flushes every writer and ends the process with status 255.
  Event Fatal(const SourceLocation& loc = SourceLocation::current()) const {
    return Log(Level::kFatal, loc);
  }
  Event Log(Level level, const SourceLocation& loc = SourceLocation::current()) const {
    if (level < level_ || level >= Level::kDisabled) return Event();
    return Event(sink_.get(), level, loc);
  }

 private:
  std::shared_ptr<const detail::Sink> sink_;
  Level level_;
};

// The process-wide default logger: level debug, no caller, RFC 3339 time stamps with
// milliseconds, JSON lines on the standard error stream. Used by the few places that log
// without a component logger.
const Logger& Default();
// Replaces the default logger (tests, and programs that route it elsewhere).
void SetDefault(Logger logger);

// A console logger on the standard error stream, message at the end of the line.
Logger NewConsoleLogger(Level level, bool color = true);
// A logger writing JSON lines on the standard error stream with the default logger's
// layout, at the given level.
Logger NewStderrJSONLogger(Level level);

}  // namespace platform::log
