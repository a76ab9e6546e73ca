/*
 * Checks the syslog client against a local datagram socket bound in a scratch directory. The
 * logger sends its entries to that path, and the tests read them back one datagram at a time to
 * compare priority, time stamp, tag and text. The socket must be bound before the logger is
 * opened, because opening fails when nothing is at the path.
 */
#include "platform/service/system_logger.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <syslog.h>
#include <unistd.h>

#include <regex>

#include "support/files.h"
#include "support/temp_dir.h"

namespace platform::service {
namespace {

using ScratchDir = test_support::TempDir;

// A datagram socket standing where the system log listens.
class FakeSyslog {
 public:
  explicit FakeSyslog(const std::filesystem::path& path) : path_(path) {
    fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // Copying at most one byte less than the array into a zeroed struct keeps the path terminated.
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  }
  // Closing does not remove the socket file that bind created; it stays until something deletes
  // it.
  ~FakeSyslog() { ::close(fd_); }
  std::string Receive() {
    char buf[4096];
    // A local datagram is already queued once its send has returned, so there is no need to wait,
    // and a missing entry gives an empty string instead of a hang.
    ssize_t n = ::recv(fd_, buf, sizeof buf, MSG_DONTWAIT);
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
  }

 private:
  std::filesystem::path path_;
  int fd_;
};

TEST(ServiceSyslog, WritesOneEntryPerCallAtItsSeverity) {
  ScratchDir dir;
  FakeSyslog log(dir.path() / "log");
  auto logger = SyslogLogger::Open("OrvexRESTServer", (dir.path() / "log").string());
  ASSERT_TRUE(logger.ok()) << logger.error().Text();

  EXPECT_FALSE((*logger)->Error("Application logic returned an error: boom"));
  EXPECT_FALSE((*logger)->Warning("Service stop timed out."));
  EXPECT_FALSE((*logger)->Info("Service stopping."));

  const std::string pid = std::to_string(::getpid());
  // Matches a stamp such as "Jan  5 09:03:07 ", where a one-digit day is padded with a space.
  const std::regex stamp(R"([A-Z][a-z]{2} [ \d]\d \d\d:\d\d:\d\d )");
  struct Expect {
    int priority;
    std::string message;
  };
  // The priority is facility plus severity: LOG_DAEMON is 24 and LOG_ERR is 3, so the first entry
  // starts with "<27>".
  for (const Expect& e : {Expect{LOG_DAEMON | LOG_ERR, "Application logic returned an error: boom"},
                          Expect{LOG_DAEMON | LOG_WARNING, "Service stop timed out."},
                          Expect{LOG_DAEMON | LOG_INFO, "Service stopping."}}) {
    std::string got = log.Receive();
    std::string head = "<" + std::to_string(e.priority) + ">";
    ASSERT_EQ(got.substr(0, head.size()), head) << got;
    std::smatch m;
    std::string rest = got.substr(head.size());
    // match_continuous pins the match to the start of rest, so the suffix is exactly what follows
    // the stamp.
    ASSERT_TRUE(std::regex_search(rest, m, stamp, std::regex_constants::match_continuous)) << got;
    EXPECT_EQ(m.suffix().str(), "OrvexRESTServer[" + pid + "]: " + e.message);
  }
}

TEST(ServiceSyslog, OpenFailsWithoutASystemLog) {
  ScratchDir dir;
  auto missing = SyslogLogger::Open("x", (dir.path() / "nothing").string());
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().Text(), "no system log at " + (dir.path() / "nothing").string() +
                                        ": No such file or directory");
  auto notSocket = SyslogLogger::Open("x", dir.path().string());
  EXPECT_EQ(notSocket.error().Text(), "no system log at " + dir.path().string() + ": not a socket");
}

TEST(ServiceSyslog, WriteFailsWhenTheLogGoesAway) {
  ScratchDir dir;
  auto path = dir.path() / "log";
  auto fake = std::make_unique<FakeSyslog>(path);
  auto logger = SyslogLogger::Open("x", path.string());
  ASSERT_TRUE(logger.ok());
  // Both the receiving socket and its file go, so neither an open connection nor a new one to the
  // path can succeed.
  fake.reset();
  std::filesystem::remove(path);
  EXPECT_TRUE((*logger)->Info("lost"));
}

}  // namespace
}  // namespace platform::service
