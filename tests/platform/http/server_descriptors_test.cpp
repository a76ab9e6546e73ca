// Running out of descriptors fails connections, never the listener: once descriptors are
// free again, new connections are served.
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/http/server.h"
#include "platform/log/capture_writer.h"
#include "running_server.h"
#include "support/raw_http_client.h"

namespace platform::http {
namespace {

using httptest::LoopbackOptions;
using httptest::RunningServer;
using test_support::RawHttpClient;
using test_support::RequestText;

// Takes every descriptor the process may still open, under a soft limit lowered to a few
// above those in use; gives them back (and the limit) when it ends.
class DescriptorHog {
 public:
  DescriptorHog() {
    getrlimit(RLIMIT_NOFILE, &saved_);
    int highest = dup(0);
    close(highest);
    rlimit low = saved_;
    low.rlim_cur = static_cast<rlim_t>(highest) + 32;
    setrlimit(RLIMIT_NOFILE, &low);
    for (int fd; (fd = dup(0)) >= 0;) held_.push_back(fd);
  }
  ~DescriptorHog() {
    for (int fd : held_) close(fd);
    setrlimit(RLIMIT_NOFILE, &saved_);
  }
  DescriptorHog(const DescriptorHog&) = delete;
  DescriptorHog& operator=(const DescriptorHog&) = delete;

  // Gives back n descriptors.
  void Free(size_t n) {
    for (; n > 0 && !held_.empty(); --n) {
      close(held_.back());
      held_.pop_back();
    }
  }
  bool Exhausted() const { return !held_.empty(); }

 private:
  rlimit saved_{};
  std::vector<int> held_;
};

TEST(HttpServerDescriptors, TheListenerOutlivesRunningOutOfDescriptors) {
#if defined(__SANITIZE_ADDRESS__)
  // The sanitizers check a virtual call's target by writing its memory through a pipe; in a
  // process without a free descriptor that check fails and reports a fault that is not
  // there. The server's side of this is covered by the plain build and, out of process,
  // by the descriptor-exhaustion test of the real executable.
  GTEST_SKIP() << "needs free descriptors for the sanitizers' own checks";
#endif
  auto [logger, capture] = log::NewCaptureLogger();
  ServerOptions options = LoopbackOptions();  // two I/O units: the second is not used yet
  options.logger = logger;
  RunningServer server(options, [](Request& req, Response& res) { res.body = req.path; });

  {
    DescriptorHog hog;
    ASSERT_TRUE(hog.Exhausted());
    // One descriptor for this client and the last one for the server's side of it: the
    // server is out of descriptors right after accepting it.
    hog.Free(2);
    RawHttpClient last(server.port());
    ASSERT_TRUE(last.connected());
    ASSERT_TRUE(last.Send(RequestText("GET", "/last")));
    auto res = last.ReadResponse();
    ASSERT_TRUE(res) << capture->AllText();
    EXPECT_EQ(res->body, "/last");
  }

  // Descriptors are free again: new connections are accepted and served.
  for (int i = 0; i < 4; ++i) {
    auto res = RawHttpClient::Exchange(server.port(), RequestText("GET", "/after"));
    ASSERT_TRUE(res) << i;
    EXPECT_EQ(res->body, "/after") << i;
  }
}

TEST(HttpServerDescriptors, AConfiguredCapAboveTheDescriptorLimitIsLoweredWithAWarning) {
  auto [logger, capture] = log::NewCaptureLogger();
  ServerOptions options = LoopbackOptions();
  options.logger = logger;
  options.maxConnections = DefaultConnectionCap() + 1000;
  RunningServer server(options, [](Request&, Response& res) { res.body = "ok"; });
  auto res = RawHttpClient::Exchange(server.port(), RequestText("GET", "/"));
  ASSERT_TRUE(res);

  const std::string message = "HTTP connection cap lowered to what the descriptor limit allows";
  ASSERT_TRUE(capture->Has(log::Level::kWarn, message));
  auto lines = capture->WithMessage(message);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].Field("configured"), std::to_string(options.maxConnections));
  EXPECT_EQ(lines[0].Field("limit"), std::to_string(DefaultConnectionCap()));
}

}  // namespace
}  // namespace platform::http
