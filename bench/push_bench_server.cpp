// The push endpoint hosted for the load script bench/push_load.sh, with in-memory
// handlers: devices tracked in a map (a registration tracks its terminal), an empty
// command queue, and punches counted. Loggers at warn level, so that no per-request entry
// is written (the endpoint's own, the process-wide default and the codec's).
//
//   push_bench_server <port> [read-timeout-seconds]
//
// Serves on 127.0.0.1:<port> until SIGINT or SIGTERM, then prints the number of punches
// received. Without arguments it prints this usage and exits (the bench runner starts
// every bench program without arguments).
#include <signal.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <map>
#include <memory>
#include <shared_mutex>
#include <string>
#include <thread>

#include "platform/log/logger.h"
#include "protocol/package_logger.h"
#include "server/server.h"

namespace {

using platform::Context;
using platform::Error;

class Devices final : public server::DeviceInfoHandler {
 public:
  std::optional<model::DeviceInfo> GetDeviceInfo(const Context&, const std::string& serial) override {
    std::shared_lock lock(mu_);
    auto it = devices_.find(serial);
    if (it == devices_.end()) return std::nullopt;
    model::DeviceInfo info;
    info.SerialNumber = serial;
    info.Stamps = it->second.stamps;
    return info;
  }
  void Handle(const Context&, const std::string& serial, const model::DeviceInfo& info) override {
    std::unique_lock lock(mu_);
    Device& d = devices_[serial];
    if (!d.stamps) d.stamps = info.Stamps ? info.Stamps : model::Stamps::NewFresh();
  }
  std::string Name() const override { return "bench-devices"; }
  void UpdateActivity(const Context&, const std::string& serial, const platform::Time& at) override {
    std::shared_lock lock(mu_);
    auto it = devices_.find(serial);
    if (it != devices_.end()) it->second.lastSeen->store(at.UnixNano(), std::memory_order_relaxed);
  }

 private:
  struct Device {
    std::shared_ptr<model::Stamps> stamps;
    std::unique_ptr<std::atomic<int64_t>> lastSeen = std::make_unique<std::atomic<int64_t>>(0);
  };
  std::shared_mutex mu_;
  std::map<std::string, Device, std::less<>> devices_;
};

class NoCommands final : public server::CommandProvider {
 public:
  std::vector<model::Command> GetCommands(const Context&, const std::string&) override { return {}; }
  Error HandleResponse(const Context&, const std::string&, const std::vector<model::CommandResponse>&) override {
    return {};
  }
  std::string Name() const override { return "bench-commands"; }
  Error QueueCommand(const Context&, const std::string&, const model::Command&) override { return {}; }
};

class CountedPunches final : public server::AttendanceHandler {
 public:
  Error Handle(const Context&, const std::string&, const std::vector<model::AttendanceRecord>& records) override {
    count_.fetch_add(records.size(), std::memory_order_relaxed);
    return {};
  }
  std::string Name() const override { return "bench-punches"; }
  uint64_t Count() const { return count_.load(); }

 private:
  std::atomic<uint64_t> count_{0};
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::printf("usage: %s <port> [read-timeout-seconds]\n(run by bench/push_load.sh)\n", argv[0]);
    return 0;
  }
  const std::string port = argv[1];
  const int readTimeout = argc > 2 ? std::atoi(argv[2]) : 30;

  // Signals are taken by a waiting thread, not by handlers.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  const auto quiet = platform::log::NewConsoleLogger(platform::log::Level::kWarn, false);
  platform::log::SetDefault(quiet);
  protocol::SetLogger(quiet);

  auto punches = std::make_shared<CountedPunches>();
  auto endpoint = server::Server::NewServer({
      server::WithListenAddress("127.0.0.1:" + port),
      server::WithTimeouts(std::chrono::seconds(readTimeout), std::chrono::seconds(30)),
      server::WithLogger(quiet),
      server::WithDeviceInfoHandler(std::make_shared<Devices>()),
      server::WithCommandProvider(std::make_shared<NoCommands>()),
      server::WithAttendanceHandler(punches),
  });

  auto served = std::async(std::launch::async, [&] { return endpoint->Start(); });
  std::thread stopper([&] {
    int sig = 0;
    sigwait(&signals, &sig);
    endpoint->Shutdown(platform::WithTimeout(Context::Background(), std::chrono::seconds(5)).ctx);
  });
  Error err = served.get();
  if (err) {
    std::fprintf(stderr, "push_bench_server: %s\n", err.Text().c_str());
    pthread_kill(stopper.native_handle(), SIGTERM);
  }
  stopper.join();
  std::printf("punches received: %llu\n", static_cast<unsigned long long>(punches->Count()));
  return err ? 1 : 0;
}
