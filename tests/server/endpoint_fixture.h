#pragma once
// The push endpoint running on 127.0.0.1 (port 0) for a test, with in-memory handler
// implementations that record what the endpoint hands them (support/recording_handlers.h), and log capture of the
// endpoint's logger, the process-wide default logger and the codec's logger.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "model/context.h"
#include "platform/log/capture_writer.h"
#include "protocol/package_logger.h"
#include "server/server.h"
#include "support/raw_http_client.h"
#include "support/recording_handlers.h"

namespace servertest {

using platform::Context;
using platform::Error;
using test_support::HttpResponse;

using test_support::FakeDevices;
using test_support::RecordingHandler;
using test_support::RecordingPhotoHandler;
using test_support::SeenContext;

// A command queue in memory: GetCommands hands out and removes every pending command.
class FakeCommands : public server::CommandProvider {
 public:
  std::vector<model::Command> GetCommands(const Context&, const std::string& serial) override {
    std::lock_guard lock(mu_);
    return std::exchange(queues_[serial], {});
  }
  Error HandleResponse(const Context&, const std::string& serial,
                       const std::vector<model::CommandResponse>& responses) override {
    std::lock_guard lock(mu_);
    responses_.emplace_back(serial, responses);
    return responseErr_;
  }
  std::string Name() const override { return "fake-commands"; }
  Error QueueCommand(const Context&, const std::string& serial, const model::Command& cmd) override {
    std::lock_guard lock(mu_);
    queued_.emplace_back(serial, cmd);
    if (queueErr_) return queueErr_;
    queues_[serial].push_back(cmd);
    return {};
  }

  void FailQueueWith(Error e) {
    std::lock_guard lock(mu_);
    queueErr_ = std::move(e);
  }
  void FailResponsesWith(Error e) {
    std::lock_guard lock(mu_);
    responseErr_ = std::move(e);
  }
  std::vector<std::pair<std::string, model::Command>> Queued() const {
    std::lock_guard lock(mu_);
    return queued_;
  }
  std::vector<std::pair<std::string, std::vector<model::CommandResponse>>> Responses() const {
    std::lock_guard lock(mu_);
    return responses_;
  }

 private:
  mutable std::mutex mu_;
  std::map<std::string, std::vector<model::Command>> queues_;
  std::vector<std::pair<std::string, model::Command>> queued_;
  std::vector<std::pair<std::string, std::vector<model::CommandResponse>>> responses_;
  Error queueErr_;
  Error responseErr_;
};

// Captures the default and codec loggers for the test's life and restores them after.
class LogCapture {
 public:
  LogCapture() : savedDefault_(platform::log::Default()), savedCodec_(protocol::PackageLogger()) {
    auto [endpoint, endpointCapture] = platform::log::NewCaptureLogger();
    auto [def, defCapture] = platform::log::NewCaptureLogger();
    auto [codec, codecCapture] = platform::log::NewCaptureLogger();
    endpointLogger = endpoint;
    endpointLog = endpointCapture;
    defaultLog = defCapture;
    codecLog = codecCapture;
    platform::log::SetDefault(def);
    protocol::SetLogger(codec);
  }
  ~LogCapture() {
    platform::log::SetDefault(savedDefault_);
    protocol::SetLogger(savedCodec_);
  }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  platform::log::Logger endpointLogger;
  std::shared_ptr<platform::log::CaptureWriter> endpointLog;  // the endpoint's own logger
  std::shared_ptr<platform::log::CaptureWriter> defaultLog;   // the process-wide default
  std::shared_ptr<platform::log::CaptureWriter> codecLog;     // the codec's package logger

 private:
  platform::log::Logger savedDefault_;
  platform::log::Logger savedCodec_;
};

// An endpoint serving on a background thread; shut down (and joined) when destroyed.
class RunningEndpoint {
 public:
  // The options come after the test defaults (loopback, port 0, few threads).
  explicit RunningEndpoint(std::vector<server::Option> options) {
    std::vector<server::Option> all = {server::WithListenAddress("127.0.0.1:0"), server::WithIOThreads(2),
                                       server::WithWorkerThreads(4)};
    all.insert(all.end(), options.begin(), options.end());
    server_ = server::Server::NewServer(all);
    Start();
  }
  ~RunningEndpoint() {
    if (done_.valid()) {
      Stop(std::chrono::seconds(5));
      done_.wait();
    }
  }

  // Starts serving and waits until the port is bound; false when Start returned first.
  bool Start() {
    done_ = std::async(std::launch::async, [s = server_.get()] { return s->Start(); });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (server_->Port() == 0) {
      if (done_.wait_for(std::chrono::milliseconds(2)) == std::future_status::ready) return false;
      if (std::chrono::steady_clock::now() > deadline) return false;
    }
    port_ = server_->Port();
    return true;
  }
  Error Stop(std::chrono::milliseconds timeout) {
    return server_->Shutdown(platform::WithTimeout(Context::Background(), timeout).ctx);
  }
  // Waits for Start to return and gives its result.
  Error StartResult() { return done_.get(); }

  server::Server& server() { return *server_; }
  int port() const { return port_; }

  // One request on a fresh connection (Host "test"); fails the test when no reply came.
  HttpResponse Send(std::string_view method, std::string_view target, std::string_view body = {},
                    const std::vector<std::string>& headers = {}) const {
    auto res = test_support::RawHttpClient::Exchange(port_, test_support::RequestText(method, target, headers, body));
    EXPECT_TRUE(res.has_value()) << method << " " << target << ": no response";
    return res.value_or(HttpResponse{});
  }

 private:
  std::unique_ptr<server::Server> server_;
  std::future<Error> done_;
  int port_ = 0;
};

// A test with log capture, in-memory handlers and an endpoint started by Serve.
class EndpointTest : public testing::Test {
 protected:
  // Serves with the endpoint logger captured, then the given options.
  RunningEndpoint& Serve(std::vector<server::Option> options = {}) {
    options.insert(options.begin(), server::WithLogger(logs.endpointLogger));
    endpoint = std::make_unique<RunningEndpoint>(std::move(options));
    return *endpoint;
  }

  LogCapture logs;
  std::shared_ptr<FakeDevices> devices = std::make_shared<FakeDevices>();
  std::shared_ptr<FakeCommands> commands = std::make_shared<FakeCommands>();
  std::unique_ptr<RunningEndpoint> endpoint;
};

// The three reply forms.
inline void ExpectTextReply(const HttpResponse& res, std::string_view body) {
  EXPECT_EQ(res.status, 200);
  EXPECT_EQ(res.Header("Content-Type"), "text/plain");
  EXPECT_FALSE(res.HasHeader("X-Content-Type-Options"));
  EXPECT_EQ(res.body, body);
}
inline void ExpectBareOK(const HttpResponse& res) {
  EXPECT_EQ(res.status, 200);
  EXPECT_EQ(res.Header("Content-Type"), "text/plain; charset=utf-8");
  EXPECT_FALSE(res.HasHeader("X-Content-Type-Options"));
  EXPECT_EQ(res.body, "OK");
}
inline void ExpectErrorReply(const HttpResponse& res, int status, std::string_view message) {
  EXPECT_EQ(res.status, status);
  EXPECT_EQ(res.Header("Content-Type"), "text/plain; charset=utf-8");
  EXPECT_EQ(res.Header("X-Content-Type-Options"), "nosniff");
  EXPECT_EQ(res.body, std::string(message) + "\n");
}

}  // namespace servertest
