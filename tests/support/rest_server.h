#pragma once
// The real rest-server executable as a child process, for tests and benchmarks that talk
// to it over the wire.
//
//   RestServerOptions    the options of a child process of it in a scratch directory, with
//                        colourless logs and none of the caller's ORVEXREST_* configuration
//                        or ORVEX_SYSTEM* service settings
//   RestServerConfig     the text of a config.yaml with both servers on 127.0.0.1
//   RestServer           `rest-server serve` on free loopback ports with such a file in a
//                        directory of its own, up once both ports accept connections:
//
//     test_support::RestServer server({.config = "logging: {level: trace}\n"});
//     ASSERT_TRUE(server.up()) << server.Stderr();
//     ... requests to server.orvexPort() and server.apiPort() ...
//     EXPECT_EQ(server.Stop(), 0);
//
// Header only: the path of the executable is ORVEX_REST_SERVER, which the build defines
// for the programs that run it (the support library itself does not know it).
// Thread-safety: a RestServer belongs to one thread, except Stderr (see ChildProcess).
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/child_process.h"
#include "support/ports.h"
#include "support/temp_dir.h"

extern char** environ;

namespace test_support {

// The executable of this build.
inline std::string RestServerPath() { return ORVEX_REST_SERVER; }

// `rest-server <args>` in cwd, with env set on top of this process's environment less its
// ORVEXREST_* and ORVEX_SYSTEM* variables, and NO_COLOR=1.
inline ChildOptions RestServerOptions(std::vector<std::string> args, const std::filesystem::path& cwd,
                                      std::vector<std::pair<std::string, std::string>> env = {}) {
  ChildOptions o;
  o.program = RestServerPath();
  o.args = std::move(args);
  o.cwd = cwd;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string_view entry(*e);
    if (entry.starts_with("ORVEXREST_") || entry.starts_with("ORVEX_SYSTEM")) {
      o.unsetEnv.emplace_back(entry.substr(0, entry.find('=')));
    }
  }
  o.env = std::move(env);
  o.env.emplace_back("NO_COLOR", "1");
  return o;
}

// The server section with the device endpoint on orvexPort and the REST API on apiPort
// (orvexSettings added inside the device endpoint's mapping, e.g. ", commkey: k"), then
// more (further top-level YAML, e.g. "logging: {level: warn}\n").
inline std::string RestServerConfig(int orvexPort, int apiPort, std::string_view orvexSettings = {},
                                    std::string_view more = {}) {
  return "server:\n"
         "  api: {host: 127.0.0.1, port: " + std::to_string(apiPort) + "}\n"
         "  orvex: {host: 127.0.0.1, port: " + std::to_string(orvexPort) + std::string(orvexSettings) + "}\n" +
         std::string(more);
}

// How a RestServer is configured and started; every field may be left out.
struct RestServerSettings {
  int orvexPort = 0;  // of the device endpoint; 0: a free one
  int apiPort = 0;    // of the REST API in the configuration file; 0: a free one
  std::string orvex{};  // added inside the device endpoint's mapping (see RestServerConfig)
  std::string config{};  // further top-level YAML of the configuration file
  std::vector<std::string> args{};  // after "serve --config <file>"
  std::vector<std::pair<std::string, std::string>> env{};
  // Shell commands that /bin/sh runs in the server's process before it becomes the server
  // (for example "ulimit -n 64" to lower its descriptor limits); empty: started directly.
  std::string shell{};
  bool awaitPorts = true;   // false: the constructor returns once the process is started
  // For each port, and for Stop; generous, as the sanitizer build starts and stops slowly.
  std::chrono::milliseconds timeout = std::chrono::seconds(30);
};

// `rest-server serve` with a config.yaml written from RestServerSettings. The constructor
// returns once both ports accept connections (up()) or one did not within the timeout;
// then it writes what the server logged to standard error.
// A server still running when the object goes away is stopped with SIGINT (and killed if
// it has not ended within the timeout).
class RestServer {
 public:
  explicit RestServer(RestServerSettings settings = {})
      : orvexPort_(settings.orvexPort != 0 ? settings.orvexPort : FreePort()),
        apiPort_(settings.apiPort != 0 ? settings.apiPort : FreePort()),
        timeout_(settings.timeout) {
    dir_.WriteFile("config.yaml", RestServerConfig(orvexPort_, apiPort_, settings.orvex, settings.config));
    std::vector<std::string> args = {"serve", "--config", dir_.Join("config.yaml")};
    args.insert(args.end(), settings.args.begin(), settings.args.end());
    ChildOptions options = RestServerOptions(std::move(args), dir_.path(), std::move(settings.env));
    if (!settings.shell.empty()) {
      options.args.insert(options.args.begin(), {"-c", settings.shell + " && exec \"$0\" \"$@\"", options.program});
      options.program = "/bin/sh";
    }
    process_ = std::make_unique<ChildProcess>(std::move(options));
    up_ = settings.awaitPorts && WaitForPort(orvexPort_, timeout_) && WaitForPort(apiPort_, timeout_);
    if (settings.awaitPorts && !up_) std::fprintf(stderr, "rest-server did not start:\n%s\n", Stderr().c_str());
  }
  ~RestServer() { Stop(); }
  RestServer(const RestServer&) = delete;
  RestServer& operator=(const RestServer&) = delete;

  // Both ports accepted connections within the timeout (false when not awaited).
  bool up() const { return up_; }
  int orvexPort() const { return orvexPort_; }
  // The REST API's port in the configuration file.
  int apiPort() const { return apiPort_; }
  ChildProcess& process() { return *process_; }
  const ChildProcess& process() const { return *process_; }
  // What the server wrote to its standard error stream (its console log).
  std::string Stderr() const { return process_->Stderr(); }
  // Waits for the end: the exit status, or nullopt when the server still runs after the
  // timeout.
  std::optional<int> Wait() { return process_->Wait(timeout_); }
  // Sends sig (by default Ctrl+C's) and waits for the end, as Wait.
  std::optional<int> Stop(int sig = SIGINT) {
    process_->Signal(sig);
    return Wait();
  }

 private:
  TempDir dir_;
  int orvexPort_;
  int apiPort_;
  std::chrono::milliseconds timeout_;
  std::unique_ptr<ChildProcess> process_;
  bool up_ = false;
};

}  // namespace test_support
