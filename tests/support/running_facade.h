#pragma once
// The device server facade serving on 127.0.0.1 for a test: built from the given options
// with the address "127.0.0.1:0" added last (so it wins), started on a background thread,
// and shut down (Start joined) when destroyed. A facade that does not come up within ten
// seconds fails the test; port() is then 0.
//
// Header only: the programs that use it link the facade; the support library does not.
// Thread-safety: construct and destroy on one thread; facade() may be used from any.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <vector>

#include "orvex/options.h"
#include "orvex/server.h"
#include "platform/base/context.h"

namespace test_support {

class RunningFacade {
 public:
  explicit RunningFacade(std::vector<orvex::Option> options) {
    options.push_back(orvex::WithAddress("127.0.0.1:0"));
    facade_ = orvex::Server::NewServer(options);
    done_ = std::async(std::launch::async, [s = facade_.get()] { return s->Start(); });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while ((port_ = facade_->Port()) == 0) {
      if (done_.wait_for(std::chrono::milliseconds(2)) == std::future_status::ready) {
        ADD_FAILURE() << "facade stopped before serving: " << done_.get().Text();
        return;
      }
      if (std::chrono::steady_clock::now() > deadline) {
        ADD_FAILURE() << "facade did not start serving within 10 s";
        return;
      }
    }
  }
  ~RunningFacade() {
    facade_->Shutdown(platform::WithTimeout(platform::Context::Background(), std::chrono::seconds(5)).ctx);
    if (done_.valid()) done_.wait();
  }
  RunningFacade(const RunningFacade&) = delete;
  RunningFacade& operator=(const RunningFacade&) = delete;

  orvex::Server& facade() { return *facade_; }
  int port() const { return port_; }

 private:
  std::unique_ptr<orvex::Server> facade_;
  std::future<platform::Error> done_;
  int port_ = 0;
};

}  // namespace test_support
