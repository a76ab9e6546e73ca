/*
 * Plain records for the log settings, in which console output starts enabled and file output
 * disabled. The nested records sit by value in LoggingConfig, and the comparison of each is
 * memberwise, so a new field takes part in it without further code. The defaulted comparison of
 * Config depends on these operators.
 */
#pragma once
// The "logging" section of the configuration, with its defaults.
#include <cstdint>
#include <string>
#include <vector>

namespace app::config {

struct ConsoleLoggingConfig {
  bool Enabled = true;             // logging.console.enabled
  bool ColorOutput = true;         // logging.console.color_output
  bool QuoteString = false;        // logging.console.quote_string
  bool EndWithMessage = true;      // logging.console.end_with_message
  std::string TimestampFormat;     // logging.console.timestamp_format (not consulted)
  friend bool operator==(const ConsoleLoggingConfig&, const ConsoleLoggingConfig&) = default;
};

struct FileLoggingConfig {
  bool Enabled = false;                          // logging.file.enabled
  // A relative path, so by default the file lands in the working directory of the process.
  std::string Path = "./orvex-server.log";       // logging.file.path
  int64_t MaxSize = 10;                          // logging.file.max_size_mb
  int64_t MaxBackups = 3;                        // logging.file.max_backups
  // Written in decimal: 6*64 + 4*8 + 4 = 420, which lets the owner read and write and everyone
  // else read.
  uint32_t FileMode = 420;                       // logging.file.file_mode (octal 644)
  bool LocalTime = false;                        // logging.file.local_time
  bool EnsureFolder = false;                     // logging.file.ensure_folder
  // Resolves to whole days, so two moments of the same day format to the same text.
  std::string TimeFormat = "%Y-%m-%d";           // logging.file.filename_time_format
  friend bool operator==(const FileLoggingConfig&, const FileLoggingConfig&) = default;
};

struct LoggingConfig {
  std::string Level = "info";                              // logging.level
  std::string TimeFormat = "%Y-%m-%d %H:%M:%S";            // logging.time_format
  int64_t Caller = 0;                                      // logging.caller
  // Comparison of the list depends on order: the same outputs in another order make two
  // configurations unequal.
  std::vector<std::string> Outputs = {"console"};          // logging.outputs
  ConsoleLoggingConfig Console;                            // logging.console
  FileLoggingConfig File;                                  // logging.file
  friend bool operator==(const LoggingConfig&, const LoggingConfig&) = default;
};

}  // namespace app::config
