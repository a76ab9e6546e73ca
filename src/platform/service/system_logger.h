#pragma once
// The logger a service writes to the system's own log with. Error, Warning and Info each
// write one entry at their severity; they return an error when the entry could not be
// written.
#include <memory>
#include <string>
#include <string_view>

#include "platform/base/result.h"

namespace platform::service {

class SystemLogger {
 public:
  virtual ~SystemLogger() = default;
  virtual platform::Error Error(std::string_view message) = 0;
  virtual platform::Error Warning(std::string_view message) = 0;
  virtual platform::Error Info(std::string_view message) = 0;
};

// Writes syslog datagrams ("<priority>timestamp ident[pid]: message", facility daemon)
// to the system log socket, which the journal reads on systemd machines.
// Thread-safety: may be used from any number of threads at once.
class SyslogLogger final : public SystemLogger {
 public:
  inline static const std::string kDefaultSocket = "/dev/log";

  // Fails when socketPath is not a socket (no system log is listening).
  static Result<std::unique_ptr<SyslogLogger>> Open(std::string ident, std::string socketPath = kDefaultSocket);
  ~SyslogLogger() override;
  SyslogLogger(const SyslogLogger&) = delete;
  SyslogLogger& operator=(const SyslogLogger&) = delete;

  platform::Error Error(std::string_view message) override;
  platform::Error Warning(std::string_view message) override;
  platform::Error Info(std::string_view message) override;

 private:
  SyslogLogger(int fd, std::string ident, std::string socketPath);
  platform::Error Send(int severity, std::string_view message);

  int fd_;
  std::string ident_;
  std::string socketPath_;
};

}  // namespace platform::service
