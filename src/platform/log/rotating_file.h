#pragma once
// A log file output with size-triggered rotation.
//
// Files are named after the configured path with a time stamp inserted before the
// extension: ./orvex-server.log with the layout "%Y-%m-%d" writes
// ./orvex-server.2025-03-01.log. The file is created on the first line; the configured
// path itself is then replaced by a symbolic link to the current file where the system
// allows it. When a write makes the current file larger than the maximum size, the file
// named for the current time is opened (the same file again while the stamp has not
// changed) and the oldest files of the same name pattern beyond the backup count are
// deleted (once per opened file: while the stamp stays the same, nothing new appears to
// delete). New files get the configured mode (subject to the process umask); with
// ensureFolder, missing directories are created with mode 0755 and existing ones are left
// as they are.
// Thread-safety: WriteLine may be called from many threads at once.
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "platform/base/error.h"
#include "platform/base/time.h"
#include "platform/log/writer.h"

namespace platform::log {

struct RotatingFileOptions {
  std::string path;                       // e.g. "./orvex-server.log"
  uint32_t fileMode = 0644;               // permissions of new files (0 means 0644)
  int64_t maxSizeBytes = 10 * 1048576;    // rotation threshold (<= 0: never rotate)
  int maxBackups = 3;                     // older files kept besides the current (<= 0: keep all)
  bool localTime = false;                 // stamps in local time, else UTC
  bool ensureFolder = false;              // create missing directories (0755)
  std::string stampLayout = "%Y-%m-%d";   // layout of the inserted stamp
  std::shared_ptr<const Clock> clock = SystemClock();  // the time that names the files
};

class RotatingFileOutput final : public Output {
 public:
  explicit RotatingFileOutput(RotatingFileOptions options);
  ~RotatingFileOutput() override;
  RotatingFileOutput(const RotatingFileOutput&) = delete;
  RotatingFileOutput& operator=(const RotatingFileOutput&) = delete;

  void WriteLine(std::string_view line) override;
  void Flush() override;

  // The name of the file for a given stamp text.
  std::string FileNameFor(std::string_view stamp) const;
  // The file currently written (empty before the first line).
  std::string CurrentFile() const;

 private:
  std::string NameForNow() const;
  Error Open(const std::string& name);
  void DeleteOldBackups();
  void PointLinkAtCurrent();

  RotatingFileOptions opts_;
  mutable std::mutex mu_;
  int fd_ = -1;
  int64_t size_ = 0;
  std::string current_;
  bool backupsChecked_ = false;  // old files trimmed since current_ was opened
  bool reportedFailure_ = false;
};

}  // namespace platform::log
