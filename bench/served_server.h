#pragma once
// The real rest-server, serving with its default configuration on free loopback ports,
// for benchmarks that measure the product from outside. Ended with SIGINT when destroyed.
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>

#include "support/child_process.h"
#include "support/ports.h"
#include "support/temp_dir.h"

namespace bench {

class ServedServer {
 public:
  ServedServer() : orvexPort_(test_support::FreePort()), apiPort_(test_support::FreePort()) {
    dir_.WriteFile("config.yaml", "server:\n"
                                  "  api: {host: 127.0.0.1, port: " + std::to_string(apiPort_) + "}\n"
                                  "  orvex: {host: 127.0.0.1, port: " + std::to_string(orvexPort_) + "}\n");
    process_ = std::make_unique<test_support::ChildProcess>(
        test_support::ChildOptions{.program = ORVEX_REST_SERVER,
                                   .args = {"serve", "--config", dir_.Join("config.yaml")},
                                   .env = {{"NO_COLOR", "1"}},
                                   .unsetEnv = {},
                                   .cwd = dir_.path()});
    up_ = test_support::WaitForPort(orvexPort_, std::chrono::seconds(20)) &&
          test_support::WaitForPort(apiPort_, std::chrono::seconds(20));
    if (!up_) std::fprintf(stderr, "rest-server did not start:\n%s\n", process_->Stderr().c_str());
  }
  ~ServedServer() {
    process_->Signal(SIGINT);
    process_->Wait(std::chrono::seconds(20));
  }
  ServedServer(const ServedServer&) = delete;
  ServedServer& operator=(const ServedServer&) = delete;

  bool up() const { return up_; }
  int orvexPort() const { return orvexPort_; }
  pid_t pid() const { return process_->pid(); }
  // What the server wrote to its standard error stream (its log).
  std::string Log() const { return process_->Stderr(); }

  // A "Vm..." figure of the process's /proc status, in bytes (-1 when unreadable).
  long long StatusBytes(const std::string& field) const {
    std::ifstream in("/proc/" + std::to_string(pid()) + "/status");
    std::string key;
    long long kb = -1;
    while (in >> key) {
      if (key == field + ":") {
        in >> kb;
        return kb * 1024;
      }
      std::getline(in, key);
    }
    return -1;
  }
  // Resets the peak resident size (VmHWM) to the current one.
  bool ResetPeak() const {
    std::ofstream out("/proc/" + std::to_string(pid()) + "/clear_refs");
    out << "5";
    return static_cast<bool>(out.flush());
  }

 private:
  test_support::TempDir dir_;
  int orvexPort_;
  int apiPort_;
  std::unique_ptr<test_support::ChildProcess> process_;
  bool up_ = false;
};

}  // namespace bench
