/*
 * Builds the errors and log entries that the ScanLines loop needs for failed lines, skipped lines
 * and a reader that stopped early. Raw line text is masked before it is logged.
 */
#include "protocol/scanner.h"

#include "protocol/package_logger.h"
#include "protocol/redact.h"
#include "protocol/typed_error.h"

namespace protocol::detail {

platform::Error LineError(size_t lineNumber, const platform::Error& cause) {
  return platform::Errorf("line {}: {}", lineNumber, cause);
}

void LogLineError(size_t lineNumber, const platform::Error& cause, std::string_view rawLine) {
  LogError(cause, fmt::format("Failed to parse line {}", lineNumber));
  auto event = PackageLogger().Debug();
  // Masking builds a new string, so it waits until debug is known to be on.
  if (event.Enabled()) event.Str("raw_line", RedactSecrets(rawLine)).Msg("Raw line content on error");
}

void LogOmittedLineErrors(const RepeatLogCap& cap) {
  cap.Summarize(PackageLogger(), "Further failed lines not logged");
}

void LogMissingPrefix(std::string_view rawLine, std::string_view prefix) {
  auto event = PackageLogger().Trace();
  if (event.Enabled())
    event.Str("line", RedactSecrets(rawLine)).Str("prefix", prefix).Msg("Line skipped due to missing prefix");
}

platform::Error ScannerError(const platform::Error& readerErr) {
  // Only the reader's text is carried over, unlike LineError, which passes on the cause itself.
  return NewError(kParseError, "scanner error: {}", readerErr.Text());
}

}  // namespace protocol::detail
