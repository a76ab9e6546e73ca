// A command's whole road with a terminal speaking HTTP to the running push endpoint:
// registration, the service queuing a command, the terminal's poll and its reply.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>

#include "app/bridge/handlers.h"
#include "app/service/command_service.h"
#include "app/storage/manager.h"
#include "model/context.h"
#include "orvex/server.h"
#include "platform/log/capture_writer.h"
#include "protocol/package_logger.h"
#include "support/raw_http_client.h"

namespace app::service {
namespace {

using namespace std::chrono_literals;

// A terminal reaching the server under a host name.
struct Terminal {
  int port;
  std::string host;
  std::string serial;

  // Writes the request by hand so that the Host header can name a tenant while the connection goes
  // to the local port. The header's port, 8081, is not the one connected to and does not become
  // part of the tenant name. A failed exchange is reported here and yields a default response, so
  // callers can go on to read its fields.
  test_support::HttpResponse Send(std::string_view method, std::string_view pathAndQuery,
                                  std::string_view body = {}) const {
    std::string req = std::string(method) + " " + std::string(pathAndQuery) + " HTTP/1.1\r\nHost: " + host +
                      ":8081\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + std::string(body);
    auto res = test_support::RawHttpClient::Exchange(port, req);
    EXPECT_TRUE(res.has_value()) << method << " " << pathAndQuery;
    return res.value_or(test_support::HttpResponse{});
  }
};

// Keeps the endpoint's process-wide and codec loggers quiet for the test's life.
class QuietPackageLoggers {
 public:
  // The current loggers are saved before the body replaces them. They are shared by the whole
  // process, so the destructor must put them back for the tests that follow.
  QuietPackageLoggers() : savedDefault_(platform::log::Default()), savedCodec_(protocol::PackageLogger()) {
    platform::log::SetDefault(platform::log::Logger());
    protocol::SetLogger(platform::log::Logger());
  }
  ~QuietPackageLoggers() {
    platform::log::SetDefault(savedDefault_);
    protocol::SetLogger(savedCodec_);
  }

 private:
  platform::log::Logger savedDefault_;
  platform::log::Logger savedCodec_;
};

TEST(CommandRoad, ATerminalFetchesTheCommandAndItsReplySettlesTheStatus) {
  QuietPackageLoggers quiet;
  auto [logger, capture] = platform::log::NewCaptureLogger(platform::log::Level::kInfo);
  storage::Manager store(logger);
  auto bridge = app::bridge::NewHandlers(store, logger, nullptr);
  auto facade = orvex::Server::NewServer(
      {orvex::WithAddress("127.0.0.1:0"), orvex::WithLogger(logger), orvex::WithDeviceInfoHandler(bridge)});
  // Start returns only when the endpoint stops, so it runs on its own thread. Port 0 in the
  // address lets the system choose a port, and facade->Port() stays 0 until one is known.
  auto serving = std::async(std::launch::async, [&] { return facade->Start(); });
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (facade->Port() == 0 && std::chrono::steady_clock::now() < deadline) {
    // The 2 ms wait paces the loop and also notices a Start that has already returned, which means
    // the endpoint failed to come up.
    ASSERT_NE(serving.wait_for(2ms), std::future_status::ready) << "the endpoint stopped: " << serving.get().Text();
  }
  ASSERT_NE(facade->Port(), 0);

  const Terminal terminal{facade->Port(), "acme.example", "A"};
  // Registration has to come first: RebootDevice refuses a device that the store and the facade do
  // not know.
  ASSERT_EQ(terminal.Send("GET", "/iclock/cdata?SN=A&options=all&pushver=2.4.1").status, 200);

  const CommandService commands(store, *facade, logger);
  const platform::Context ctx = model::SetContextWithHostname(platform::Context::Background(), "acme.example");
  auto id = commands.RebootDevice(ctx, "A");
  ASSERT_TRUE(id.ok()) << id.error().Text();
  // No status exists until the terminal has fetched the command.
  EXPECT_FALSE(commands.GetCommandStatus(ctx, *id));

  auto poll = terminal.Send("GET", "/iclock/getrequest?SN=A");
  EXPECT_EQ(poll.body, "C:" + *id + ":REBOOT\n");
  auto sent = commands.GetCommandStatus(ctx, *id);
  ASSERT_TRUE(sent);
  EXPECT_TRUE(sent->Pending);
  EXPECT_EQ(sent->DeviceSN, "A");

  EXPECT_EQ(terminal.Send("POST", "/iclock/devicecmd?SN=A", "ID=" + *id + "&Return=0&CMD=REBOOT\n").status, 200);
  auto done = commands.GetCommandStatus(ctx, *id);
  ASSERT_TRUE(done);
  EXPECT_FALSE(done->Pending);
  EXPECT_TRUE(done->Success);
  EXPECT_EQ(done->ErrorCode, 0);
  EXPECT_EQ(done->ResponseParams, model::TextMap{});

  // The address the terminal really connected to. Finding nothing under it shows that the tenant
  // came from the Host header.
  const platform::Context other = model::SetContextWithHostname(platform::Context::Background(), "127.0.0.1");
  EXPECT_FALSE(commands.GetCommandStatus(other, *id));

  // Both calls return an Error, which is false on success. Shutdown must come first, or
  // serving.get() would wait for a Start that never returns.
  EXPECT_FALSE(facade->Shutdown(platform::WithTimeout(platform::Context::Background(), 5s).ctx));
  EXPECT_FALSE(serving.get());
}

}  // namespace
}  // namespace app::service
