#pragma once
// The device server facade: the object through which the application uses the push
// protocol. It builds the push endpoint, puts its stamp decorators (handlers.h), device
// tracker (device_tracker.h) and command queue between the endpoint and the application's
// handlers, keeps the upload stamps and the command-ID counter, and runs the tracker's
// background check that marks silent devices as disconnected.
//
// Product names: orvex is this push endpoint and device server facade that terminals
// talk to; calvix is the client of the outside HR system; brisca ("brisca_v1") is that
// HR system's provider type.
//
// Lifecycle: built (NewServer) -> running (Start blocks while the endpoint serves) ->
// stopped (Start returned, or Shutdown); Start and Shutdown forward the endpoint's. The
// background context is made once and cancelled when Start returns or Shutdown runs, so a
// second Start serves without the connection tracker. Devices live only in memory, as
// long as the facade; stamps, commands (statuses and the ID counter) and registrations
// under the communication key also outlive it when their journals are given (options.h).
// Destroy the facade only when Start is not running; destruction waits for the event
// callbacks still running.
//
// Thread-safety: every public member may be called from any thread. The device map and
// the devices' state are the tracker's (one reader/writer lock, never held while an
// application handler or callback runs). Callbacks run on background tasks of their own.
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "model/records.h"
#include "orvex/background_tasks.h"
#include "orvex/device.h"
#include "orvex/device_tracker.h"
#include "orvex/options.h"
#include "orvex/stamp_manager.h"
#include "platform/base/context.h"
#include "platform/base/error.h"
#include "platform/base/time.h"
#include "platform/log/logger.h"
#include "server/config.h"
#include "server/handlers.h"
#include "server/server.h"

namespace orvex {

class Server final : private CommandHost {
 public:
  // Builds the facade and its endpoint. A configuration that the endpoint rejects ends
  // the process (fatal "Invalid server configuration").
  static std::unique_ptr<Server> NewServer(const std::vector<Option>& options);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Serves until the endpoint stops (no error after a Shutdown); "orvex server is already
  // running or starting" when running. Starts the connection tracker for the time it
  // serves.
  platform::Error Start();
  // Stops the endpoint within the context's deadline and cancels the background tasks.
  // When not running it only logs (debug) and returns no error; a Start not yet under way
  // then serves nothing (the endpoint's contract, server/server.h).
  platform::Error Shutdown(const platform::Context& ctx);
  // The endpoint serves and no Shutdown has been asked of it.
  bool IsRunning() const;
  // The tracked device, or null.
  DevicePtr GetDevice(const std::string& serialNumber) const;
  // The next command ID in decimal digits: one more than the last, starting one above the
  // Unix time in milliseconds at which the facade was built, or above the highest ID the
  // command journal has stored when that is higher (so no ID is handed out twice across
  // restarts).
  std::string GetNextCommandID() override;
  // The status of a command handed to any terminal (as Device::GetCommandStatus), whether
  // or not the terminal has been heard from since the facade was built: found only with
  // the in-memory queue.
  std::optional<model::CommandStatus> GetCommandStatus(const platform::Context& ctx,
                                                       const std::string& commandID) const override;
  // The endpoint's bound port while serving (the chosen one for port 0), else 0.
  int Port() const;
  // Reads the endpoint's TLS certificate and key files again for the connections accepted
  // from then on (platform::http::Server::ReloadTLS).
  platform::Error ReloadTLS();
  // The command provider the endpoint polls and reports replies to: the in-memory queue,
  // or the adapter around the application's provider.
  const std::shared_ptr<server::CommandProvider>& GetCommandProvider() const noexcept { return commandProvider_; }

  // The option list with which the facade builds its endpoint: settings, command
  // provider, device tracker, the stamp decorators of the application handlers present,
  // and TLS files unless they are to be generated.
  std::vector<server::Option> EndpointOptions();
  // Blocks until every event callback started so far has returned.
  void WaitForCallbacks() { tasks_.Wait(); }

  // Test seam: the facade as NewServer builds it, without its endpoint, for tests that
  // drive the endpoint's handlers (EndpointOptions) directly.
  static std::unique_ptr<Server> NewServerWithoutEndpoint(const std::vector<Option>& options);

 private:
  // Everything but the endpoint (NewServer adds it): logger, devices, stamps, counter,
  // command provider.
  explicit Server(orvexBuildOptions options);

  // CommandHost, for the devices.
  platform::Time Now() const override { return options_.clock->Now(); }
  server::CommandProvider& Commands() const override { return *commandProvider_; }
  const platform::log::Logger& Log() const override { return logger_; }

  std::unique_ptr<server::Server> internal_;  // the push endpoint; null only in tests
  orvexBuildOptions options_;
  platform::log::Logger logger_;
  BackgroundTasks tasks_;  // before devices_, whose callbacks it runs
  StampManager stamps_;
  std::shared_ptr<DeviceTracker> devices_;
  std::shared_ptr<server::CommandProvider> commandProvider_;
  // Over the registration journal when one is given with a communication key, else null
  // (the endpoint then keeps registrations in memory).
  std::shared_ptr<server::RegistrationBook> registrations_;
  std::atomic<int64_t> nextCmdID_;
  platform::Context shutdownCtx_;
  std::function<void()> shutdownCancel_;
};

}  // namespace orvex
