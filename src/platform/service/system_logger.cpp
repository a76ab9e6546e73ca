/*
 * Sends log entries to the local system log, one datagram each, over a Unix socket. Open checks
 * the path and creates an unconnected socket; Error, Warning and Info differ only in the severity
 * they hand to Send, which formats and sends the entry. Nothing changes after construction, so
 * concurrent calls share just the descriptor and two constant strings.
 */
#include "platform/service/system_logger.h"

#include <fmt/format.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

namespace platform::service {

namespace {
std::string Timestamp() {
  // RFC 3164: "Mmm dd hh:mm:ss" in local time.
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char buf[32];
  // %e pads a one-digit day with a space ("Mar  5"), so the day is two characters wide on any
  // date.
  std::strftime(buf, sizeof buf, "%b %e %H:%M:%S", &local);
  return buf;
}
}  // namespace

Result<std::unique_ptr<SyslogLogger>> SyslogLogger::Open(std::string ident, std::string socketPath) {
  struct stat st{};
  if (::stat(socketPath.c_str(), &st) != 0) {
    return Errorf("no system log at {}: {}", socketPath, std::strerror(errno));
  }
  if (!S_ISSOCK(st.st_mode)) return Errorf("no system log at {}: not a socket", socketPath);
  sockaddr_un addr{};
  // An equal size is refused too, since the terminating zero must fit: Linux gives sun_path 108
  // bytes, so the longest path is 107. Send copies the path without checking again and relies on
  // this.
  if (socketPath.size() >= sizeof addr.sun_path) return Errorf("system log socket path {} is too long", socketPath);
  int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return Errorf("cannot create a socket for the system log: {}", std::strerror(errno));
  return std::unique_ptr<SyslogLogger>(new SyslogLogger(fd, std::move(ident), std::move(socketPath)));
}

SyslogLogger::SyslogLogger(int fd, std::string ident, std::string socketPath)
    : fd_(fd), ident_(std::move(ident)), socketPath_(std::move(socketPath)) {}

SyslogLogger::~SyslogLogger() { ::close(fd_); }

platform::Error SyslogLogger::Error(std::string_view message) { return Send(LOG_ERR, message); }
platform::Error SyslogLogger::Warning(std::string_view message) { return Send(LOG_WARNING, message); }
platform::Error SyslogLogger::Info(std::string_view message) { return Send(LOG_INFO, message); }

platform::Error SyslogLogger::Send(int severity, std::string_view message) {
  // The priority is facility and severity in one number: LOG_DAEMON is 24 and LOG_ERR is 3, so an
  // error starts with "<27>".
  std::string datagram =
      fmt::format("<{}>{} {}[{}]: {}", LOG_DAEMON | severity, Timestamp(), ident_, ::getpid(), message);
  // Sent to the path each time, so that a restarted system log is reached again.
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, socketPath_.c_str(), socketPath_.size() + 1);
  if (::sendto(fd_, datagram.data(), datagram.size(), MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&addr),
               sizeof addr) < 0) {
    return Errorf("cannot write to the system log: {}", std::strerror(errno));
  }
  return platform::Error();
}

}  // namespace platform::service
