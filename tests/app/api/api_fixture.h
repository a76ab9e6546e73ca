#pragma once
// The REST API as it runs in the application, for tests: the real store, the device data
// bridge, the device server facade with its push endpoint, and the REST server, both on
// 127.0.0.1 with port 0, sharing one capture logger. Requests go over real sockets; a
// terminal is played by sending push requests to the facade's endpoint.
#include <gtest/gtest.h>

#include <boost/json.hpp>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "app/api/server.h"
#include "app/bridge/handlers.h"
#include "app/config/config.h"
#include "app/integration/integration_manager.h"
#include "app/storage/manager.h"
#include "model/context.h"
#include "orvex/options.h"
#include "orvex/server.h"
#include "platform/http/server.h"
#include "platform/log/capture_writer.h"
#include "support/raw_http_client.h"

namespace app::api::testing {

using test_support::HttpResponse;
using test_support::RawHttpClient;

inline constexpr const char* kTenant = "acme.example";

// "METHOD target HTTP/1.1" with the given Host (none when host is nullopt), header lines
// and, when body is not empty, Content-Length and the body.
inline std::string RequestWithHost(std::string_view method, std::string_view target,
                                   std::optional<std::string_view> host, std::string_view body = {},
                                   const std::vector<std::string>& headerLines = {},
                                   std::string_view version = "HTTP/1.1") {
  std::string text = std::string(method) + " " + std::string(target) + " " + std::string(version) + "\r\n";
  if (host) text += "Host: " + std::string(*host) + "\r\n";
  for (const std::string& line : headerLines) text += line + "\r\n";
  if (!body.empty()) text += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  text += "\r\n";
  text += body;
  return text;
}

// The parsed JSON body of a response (null when it is not JSON).
inline boost::json::value JSONOf(const HttpResponse& res) {
  boost::system::error_code ec;
  boost::json::value v = boost::json::parse(res.body, ec);
  return ec ? boost::json::value() : v;
}

// The data of a success envelope, after checking the envelope itself.
inline boost::json::value DataOf(const HttpResponse& res, int status, std::string_view message) {
  EXPECT_EQ(res.status, status) << res.body;
  EXPECT_EQ(res.Header("Content-Type"), "application/json");
  boost::json::value body = JSONOf(res);
  if (!body.is_object()) {
    ADD_FAILURE() << "not a JSON object: " << res.body;
    return {};
  }
  EXPECT_EQ(body.at("success"), true) << res.body;
  EXPECT_EQ(body.at("message"), boost::json::value(message)) << res.body;
  const boost::json::value* data = body.as_object().if_contains("data");
  return data ? *data : boost::json::value();
}

inline void ExpectError(const HttpResponse& res, int status, std::string_view category, std::string_view message) {
  EXPECT_EQ(res.status, status) << res.body;
  EXPECT_EQ(JSONOf(res), (boost::json::value{{"success", false}, {"error", category}, {"message", message}})) << res.body;
}

class ApiServers {
 public:
  // A null integration manager: the integration is disabled. configure, when given, changes
  // the REST server's configuration before it is built.
  explicit ApiServers(std::shared_ptr<integration::IntegrationManager> integration = nullptr,
                      std::vector<std::string> corsOrigins = {"*"},
                      const std::function<void(config::Config&)>& configure = {})
      : integration_(std::move(integration)) {
    auto [logger, capture] = platform::log::NewCaptureLogger(platform::log::Level::kDebug);
    logger_ = logger;
    capture_ = capture;
    store_ = std::make_unique<storage::Manager>(logger_);
    bridge_ = bridge::NewHandlers(*store_, logger_, integration_);
    facade_ = orvex::Server::NewServer({orvex::WithAddress("127.0.0.1:0"), orvex::WithLogger(logger_),
                                        orvex::WithAttendanceHandler(bridge_),
                                        orvex::WithOperationHandler(bridge_), orvex::WithUserHandler(bridge_),
                                        orvex::WithFingerprintHandler(bridge_), orvex::WithFaceHandler(bridge_),
                                        orvex::WithPhotoHandler(bridge_),
                                        orvex::WithAttendancePhotoHandler(bridge_),
                                        orvex::WithDeviceInfoHandler(bridge_)});
    facadeThread_ = std::thread([this] { facadeErr_ = facade_->Start(); });

    config::Config cfg;
    cfg.Server.API.Host = "127.0.0.1";
    cfg.Server.API.Port = 0;
    cfg.Server.API.Cors.Origins = std::move(corsOrigins);
    if (configure) configure(cfg);
    api_ = Server::NewServer(cfg, *store_, *facade_, logger_, integration_);
    apiThread_ = std::thread([this] { apiErr_ = api_->Start(); });

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while ((facade_->Port() == 0 || api_->Port() == 0) && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_NE(api_->Port(), 0) << "REST server did not start";
    EXPECT_NE(facade_->Port(), 0) << "push endpoint did not start";
  }

  ~ApiServers() { Stop(); }
  ApiServers(const ApiServers&) = delete;
  ApiServers& operator=(const ApiServers&) = delete;

  // Shuts the REST server, then the facade down; returns the REST shutdown's error.
  platform::Error Stop() {
    if (stopped_) return {};
    stopped_ = true;
    auto [ctx, cancel] = platform::WithTimeout(platform::Context::Background(), std::chrono::seconds(10));
    platform::Error err = api_->Shutdown(ctx);
    (void)facade_->Shutdown(ctx);
    cancel();
    apiThread_.join();
    facadeThread_.join();
    return err;
  }

  // A request to the REST API under the given Host.
  HttpResponse Api(std::string_view method, std::string_view target, std::string_view body = {},
                   std::string_view host = kTenant, const std::vector<std::string>& headerLines = {}) {
    return Exchange(api_->Port(), RequestWithHost(method, target, host, body, headerLines));
  }
  // A terminal's request to the push endpoint under the given Host.
  HttpResponse Push(std::string_view method, std::string_view target, std::string_view body = {},
                    std::string_view host = kTenant) {
    return Exchange(facade_->Port(), RequestWithHost(method, target, host, body));
  }
  // Sends raw request text to the REST API on a fresh connection.
  HttpResponse Exchange(int port, const std::string& request) {
    std::optional<HttpResponse> res = RawHttpClient::Exchange(port, request);
    EXPECT_TRUE(res.has_value()) << "no response to: " << request;
    return res.value_or(HttpResponse{});
  }

  // A terminal registers with the push endpoint: from now on the tenant's store holds it
  // as connected and the facade tracks it.
  void RegisterTerminal(const std::string& serial, std::string_view host = kTenant) {
    HttpResponse res = Push("GET", "/iclock/cdata?SN=" + serial + "&options=all&pushver=2.4.1", {}, host);
    EXPECT_EQ(res.status, 200) << res.body;
  }

  storage::Manager& Store() { return *store_; }
  orvex::Server& Facade() { return *facade_; }
  platform::log::CaptureWriter& Log() { return *capture_; }
  platform::Context TenantContext(const std::string& host = kTenant) const {
    return model::SetContextWithHostname(platform::Context::Background(), host);
  }
  int ApiPort() const { return api_->Port(); }
  const platform::Error& ApiStartResult() const { return apiErr_; }

 private:
  std::shared_ptr<integration::IntegrationManager> integration_;
  platform::log::Logger logger_;
  std::shared_ptr<platform::log::CaptureWriter> capture_;
  std::unique_ptr<storage::Manager> store_;
  std::shared_ptr<bridge::Handlers> bridge_;
  std::unique_ptr<orvex::Server> facade_;
  std::unique_ptr<Server> api_;
  std::thread facadeThread_;
  std::thread apiThread_;
  platform::Error facadeErr_;
  platform::Error apiErr_;
  bool stopped_ = false;
};

}  // namespace app::api::testing
