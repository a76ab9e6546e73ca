#pragma once
// ParseDataWithScanner: runs a line parser over every line of an upload body, under a set
// of options, and collects the items and the errors with their line numbers. It knows
// nothing about the record grammar; ParsePayload (dispatcher.h) is its main user.
//
// Thread-safety: safe to call from many threads at once; it keeps no state between calls.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "platform/base/error.h"
#include "platform/base/result.h"
#include "platform/base/strings.h"
#include "platform/log/logger.h"
#include "protocol/line_reader.h"
#include "protocol/log_cap.h"
#include "protocol/package_logger.h"
#include "protocol/typed_error.h"

namespace protocol {

struct ParserOptions {
  // When non-empty, only lines that begin with it are parsed; others are skipped.
  std::string Prefix;
  // With a Prefix: cut it off before parsing the line.
  bool TrimPrefix = false;
  // Skip lines that are empty after trimming white space.
  bool SkipEmptyLines = false;
  // On a failing line, keep its error in the result list and go on with the next line.
  bool ContinueOnError = false;
  // The caller's logger, which every entry of the parse goes to (package_logger.h); null:
  // the package logger. The caller keeps it alive during the parse.
  const platform::log::Logger* Logger = nullptr;
};

// Parses one line (trimmed of white space): an item, nothing (std::nullopt: the line
// yields no item), or an error.
template <class T>
using ParserFunc = std::function<platform::Result<std::optional<T>>(std::string_view line)>;

// What a parse returns: the items in line order, with (when ContinueOnError is on) the
// error of each failing line in its place, and the overall error.
template <class T>
struct ScanResult {
  std::vector<std::variant<T, platform::Error>> items;
  platform::Error err;
};

namespace detail {
// platform::TrimSpace(line), with the common case decided in line: a line that begins and
// ends with a printable ASCII byte, which white space can neither begin nor end, is whole.
inline std::string_view TrimLine(std::string_view line) {
  if (!line.empty()) {
    const auto first = static_cast<unsigned char>(line.front());
    const auto last = static_cast<unsigned char>(line.back());
    if (first > ' ' && first < 0x80 && last > ' ' && last < 0x80) return line;
  }
  return platform::TrimSpace(line);
}

// "line %d: %w" around the parser's error.
platform::Error LineError(size_t lineNumber, const platform::Error& cause);
// Logs a failed line: the parser's error with LogError as "Failed to parse line %d", and
// the raw line (secrets masked) at debug level.
void LogLineError(size_t lineNumber, const platform::Error& cause, std::string_view rawLine);
// The one entry that tells how many failed lines of a body were not logged.
void LogOmittedLineErrors(const RepeatLogCap& cap);
// The trace entry of a line without the required prefix.
void LogMissingPrefix(std::string_view rawLine, std::string_view prefix);
// The PARSE_ERROR "scanner error: %v" for a reader that stopped early.
platform::Error ScannerError(const platform::Error& readerErr);

// What a line parser of ScanLines reports for one line: the line's error (empty when the
// line was read, whether or not it gave an item), and whether the loop is to stop there.
struct LineStep {
  platform::Error err;
  bool stop = false;
};

// The line loop of ParseDataWithScanner (rules there). parseLine(text) reads one line and
// keeps its item, if any, itself; with ContinueOnError, onLineError(lineNumber, parser's
// error) receives each failed line, in line order (LineError makes its line error; a
// caller that only counts failed lines skips that). Either stops the loop (the rest of the
// data is not read): parseLine with a LineStep whose stop is set, onLineError by returning
// false. The result is the overall error. Callers that keep results in their own form use
// it directly.
template <class ParseLine, class OnLineError>
platform::Error ScanLines(std::string_view data, const ParserOptions& options, ParseLine&& parseLine,
                          OnLineError&& onLineError) {
  platform::Error firstLineErr;
  RepeatLogCap logged;         // failed lines logged one by one
  LineWarningScope warnings;   // the lines' own warnings, capped the same way
  LineReader reader(data);
  std::string_view raw;
  bool stopped = false;
  while (!stopped && reader.Next(raw)) {
    std::string_view text = TrimLine(raw);
    if (options.SkipEmptyLines && text.empty()) continue;
    if (!options.Prefix.empty()) {
      if (!platform::HasPrefix(raw, options.Prefix)) {
        LogMissingPrefix(raw, options.Prefix);
        continue;
      }
      if (options.TrimPrefix) text = TrimLine(raw.substr(options.Prefix.size()));
    }
    const LineStep step = parseLine(text);
    if (!step.err) {
      stopped = step.stop;
      continue;
    }
    if (logged.Admit()) LogLineError(reader.LineNumber(), step.err, raw);
    if (!options.ContinueOnError) return LineError(reader.LineNumber(), step.err);
    if (!firstLineErr) firstLineErr = LineError(reader.LineNumber(), step.err);
    stopped = !onLineError(reader.LineNumber(), step.err);
  }
  LogOmittedLineErrors(logged);
  if (!stopped && reader.Err()) {
    platform::Error scanErr = ScannerError(reader.Err());
    if (!firstLineErr) return scanErr;
    LogError(scanErr, "Scanner error occurred after parsing errors");
  }
  return firstLineErr;
}
}  // namespace detail

// Reads data line by line (LineReader), numbering every line from 1, skips lines as the
// options say, hands the rest (trimmed) to parser and collects the results:
// - an item is appended; nothing is appended for std::nullopt;
// - a failing line gives the error "line %d: %w" (the parser's error stays reachable),
//   logged as "Failed to parse line %d" for the first RepeatLogCap::kLimit failing lines
//   of the data; later ones are counted, and one warning "Further failed lines not
//   logged" (field `omitted`) ends the parse (the warnings the parser writes for lines
//   are capped alike, LineWarningScope); without ContinueOnError the parse stops there
//   and returns the items so far with that error; with it, the error is appended and the
//   first one becomes the overall error;
// - a line too long for the reader stops the reading with the PARSE_ERROR
//   "scanner error: bufio.Scanner: token too long", which is the overall error unless a
//   line error came first; the items read before it are returned.
template <class T>
ScanResult<T> ParseDataWithScanner(std::string_view data, const ParserOptions& options, const ParserFunc<T>& parser) {
  LoggerScope logTo(options.Logger);
  ScanResult<T> out;
  out.err = detail::ScanLines(
      data, options,
      [&out, &parser](std::string_view text) {
        platform::Result<std::optional<T>> parsed = parser(text);
        if (!parsed.ok()) return detail::LineStep{parsed.error()};
        if (parsed.value().has_value()) out.items.emplace_back(std::in_place_index<0>, std::move(*parsed.value()));
        return detail::LineStep{};
      },
      [&out](size_t lineNumber, const platform::Error& cause) {
        out.items.emplace_back(std::in_place_index<1>, detail::LineError(lineNumber, cause));
        return true;
      });
  return out;
}

}  // namespace protocol
