#pragma once
// Runs an http::Server on a background thread for a test: starts it on 127.0.0.1 with
// port 0, waits until it listens, and shuts it down (and joins) when the test ends.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <thread>

#include "platform/base/context.h"
#include "platform/http/server.h"

namespace httptest {

inline platform::http::ServerOptions LoopbackOptions() {
  platform::http::ServerOptions o;
  o.listenAddress = "127.0.0.1:0";
  o.ioThreads = 2;
  o.workerThreads = 8;
  o.logger = platform::log::Logger();
  return o;
}

class RunningServer {
 public:
  RunningServer(platform::http::ServerOptions options, platform::http::Handler handler,
                platform::http::Classifier classify = nullptr)
      : server_(std::make_unique<platform::http::Server>(std::move(options), std::move(handler), std::move(classify))) {
    Restart();
  }

  ~RunningServer() {
    if (done_.valid()) {
      server_->Shutdown(platform::WithTimeout(platform::Context::Background(), std::chrono::seconds(5)).ctx);
      done_.wait();
    }
  }

  // Starts the server (again) and waits until it listens; false when Start failed.
  bool Restart() {
    done_ = std::async(std::launch::async, [s = server_.get()] { return s->Start(); });
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (server_->Port() == 0) {
      if (done_.wait_for(std::chrono::milliseconds(2)) == std::future_status::ready) return false;
      if (std::chrono::steady_clock::now() > deadline) return false;
    }
    port_ = server_->Port();
    return true;
  }

  // Shuts down within timeout and returns Shutdown's result; Start's result is then in
  // StartResult().
  platform::Error Stop(std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
    return server_->Shutdown(platform::WithTimeout(platform::Context::Background(), timeout).ctx);
  }

  // Waits for Start to return and gives its result.
  platform::Error StartResult() { return done_.get(); }

  platform::http::Server& server() { return *server_; }
  int port() const { return port_; }

 private:
  std::unique_ptr<platform::http::Server> server_;
  std::future<platform::Error> done_;
  int port_ = 0;
};

}  // namespace httptest
